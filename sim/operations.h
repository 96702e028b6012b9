// The four operations behind the entry points that do something, as Status results;
// Simulator keeps their failure texts.
#ifndef FLINTMERE_SIM_OPERATIONS_H_
#define FLINTMERE_SIM_OPERATIONS_H_

#include <cstdint>

#include "sim/results.h"
#include "vendor_library/oem_abi.h"

namespace sim {

// oem_get_adapter_info and oem_do_discovery_with_files (listing.cc).
Status ListAdapters(AdapterInfo* records, std::int32_t* count, const char16_t* firmware_directory);
Status WriteDiscoveryReport(const char16_t* report_path, const char16_t* firmware_directory);

// oem_do_full_flash_PCI and oem_do_flash_with_file (flashing.cc).
Status FlashImage(const char16_t* image_path, std::int32_t force, std::int32_t segment,
                  std::int32_t bus, std::int32_t device, std::int32_t function);
Status FlashAsReported(const char16_t* report_path, const char16_t* firmware_directory);

}  // namespace sim

#endif  // FLINTMERE_SIM_OPERATIONS_H_
