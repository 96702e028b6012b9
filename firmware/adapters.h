// The adapter list from the vendor library, and the inventory display (-c).
#ifndef FLINTMERE_FIRMWARE_ADAPTERS_H_
#define FLINTMERE_FIRMWARE_ADAPTERS_H_

#include <cstdint>

#include "base/run_flags.h"
#include "ui/user_interface.h"
#include "vendor_library/oem_abi.h"

namespace firmware {

constexpr uint32_t MAX_FIRMWARE_ENTRIES = OEM_MAX_FIRMWARE_ENTRIES;

// The entries a reader may look at: firmware_count as the library left it, at most 20.
inline uint32_t UsableEntries(const AdapterInfo& adapter) {
  return adapter.firmware_count < MAX_FIRMWARE_ENTRIES ? adapter.firmware_count
                                                       : MAX_FIRMWARE_ENTRIES;
}

// Two calls of oem_get_adapter_info over `firmware_directory`: the count, then the records into one
// zero-filled allocation that is stored in `*adapters` as soon as it is attempted. 0, the library's
// code, or NO_MEMORY_FOR_ADAPTERS. On 0 the count never exceeds the records allocated and is never
// negative.
int32_t EnumerateAdapters(ui::UserInterface* ui, const char16_t* firmware_directory, int32_t* count,
                          AdapterInfo** adapters);
void ReleaseAdapters(AdapterInfo* adapters);

// Always 0. Lowers a firmware_count above 20 to 20 in the record.
int32_t ShowInventory(ui::UserInterface* ui, base::RunFlags flags, int32_t count,
                      AdapterInfo* adapters);

}  // namespace firmware

#endif  // FLINTMERE_FIRMWARE_ADAPTERS_H_
