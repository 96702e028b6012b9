// The checks of one vendor library against the contract that the tool relies on. They call the
// library's entry points as the tool does, except that the flash entry points are never called.
#ifndef FLINTMERE_CHECKER_CHECKS_H_
#define FLINTMERE_CHECKER_CHECKS_H_

#include <string>

#include "checker/report.h"
#include "vendor_library/oem_abi.h"

namespace checker {

// The entry points of the library under check; null where not exported.
struct EntryPoints {
  oem_initialize_fn initialize;
  oem_uninitialize_fn uninitialize;
  oem_get_adapter_info_fn get_adapter_info;
  oem_do_full_flash_PCI_fn do_full_flash_PCI;
  oem_do_discovery_with_files_fn do_discovery_with_files;
  oem_do_flash_with_file_fn do_flash_with_file;
  oem_text_for_error_code_fn text_for_error_code;
};
EntryPoints LookUpEntryPoints(void* library);

// "a and b": the first pair of entry points exported at one address; empty when there is none.
std::u16string SharedAddress(const EntryPoints& entry);

// Reports which entry points are exported and whether the library qualifies; then, when it does
// and no two entry points share one address, calls it from oem_initialize to oem_uninitialize
// and checks what it gives. The trial discovery report goes into `report_folder`.
void CheckLibrary(void* library, const std::u16string& firmware_folder,
                  const std::u16string& report_folder, Report* report);

// The longest text read from oem_text_for_error_code, as the tool reads it.
constexpr size_t kMaxTextUnits = 4096;

}  // namespace checker

#endif  // FLINTMERE_CHECKER_CHECKS_H_
