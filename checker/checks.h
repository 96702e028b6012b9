// The checks of one vendor library against the contract that the tool relies on. They call the
// library's entry points as the tool does, except that the flash entry points are never called.
#ifndef FLINTMERE_CHECKER_CHECKS_H_
#define FLINTMERE_CHECKER_CHECKS_H_

#include <string>

#include "vendor_library/oem_abi.h"

namespace checker {

enum class Verdict { kPass, kWarn, kFail };

// The lines of the report: each written at once, so that a library that brings the checker down
// still leaves every line before the fault.
class Report {
 public:
  void Add(Verdict verdict, const char16_t* check, const std::u16string& evidence);
  void Note(const std::u16string& line);
  int passed() const { return passed_; }
  int warned() const { return warned_; }
  int failed() const { return failed_; }

 private:
  int passed_ = 0;
  int warned_ = 0;
  int failed_ = 0;
};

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

// Reports which entry points are exported and whether the library qualifies; then, when it does,
// calls it from oem_initialize to oem_uninitialize and checks what it gives.
void CheckLibrary(void* library, const std::u16string& firmware_folder, Report* report);

}  // namespace checker

#endif  // FLINTMERE_CHECKER_CHECKS_H_
