// Finds the vendor library beside the program and forwards calls to its entry points. The
// forwarding functions bear the entry points' names; when the library or an entry point is
// missing they answer base::VENDOR_NOT_AVAILABLE (or a null text, or nothing) instead, so that no
// caller ever handles a library handle, a function pointer or an absent export.
#ifndef FLINTMERE_VENDOR_VENDOR_BINDING_H_
#define FLINTMERE_VENDOR_VENDOR_BINDING_H_

#include <cstdint>

#include "base/result_codes.h"
#include "vendor_library/library_search.h"
#include "vendor_library/oem_abi.h"

namespace vendor {

// 0 when a library is bound (by this call or an earlier one), 13 when none qualifies. Every
// candidate loaded stays loaded; the first in the program's own folder that exports
// oem_get_adapter_info is bound. `report`, when given, receives what was tried, for the log.
int32_t FindVendorLibrary(LibrarySearch* report = nullptr);

// The entry points, looked up at their first call and kept from then on.
struct EntryPointSlots {
  constexpr EntryPointSlots()
      : do_discovery_with_files(nullptr),
        do_full_flash_PCI(nullptr),
        do_flash_with_file(nullptr),
        get_adapter_info(nullptr),
        text_for_error_code(nullptr),
        initialize(nullptr),
        uninitialize(nullptr) {}

  oem_do_discovery_with_files_fn do_discovery_with_files;
  oem_do_full_flash_PCI_fn do_full_flash_PCI;
  oem_do_flash_with_file_fn do_flash_with_file;
  oem_get_adapter_info_fn get_adapter_info;
  oem_text_for_error_code_fn text_for_error_code;
  oem_initialize_fn initialize;
  oem_uninitialize_fn uninitialize;
};

// Binds the library if need be and looks `name` up into `*slot`; true when the slot now holds
// the entry point. A failure is not remembered: the next call tries again.
bool ResolveEntryPoint(const char* name, void** slot);

void oem_initialize();
void oem_uninitialize();
int32_t oem_get_adapter_info(AdapterInfo* records, int32_t* count,
                             const char16_t* firmware_directory);
int32_t oem_do_full_flash_PCI(const char16_t* image_path, bool force, uint32_t segment,
                              uint32_t bus, uint32_t device, uint32_t function);
int32_t oem_do_discovery_with_files(const char16_t* report_path,
                                    const char16_t* firmware_directory);
int32_t oem_do_flash_with_file(const char16_t* report_path, const char16_t* firmware_directory);
const char16_t* oem_text_for_error_code(int32_t code);

}  // namespace vendor

#endif  // FLINTMERE_VENDOR_VENDOR_BINDING_H_
