// The checks of one vendor library against the contract that the tool relies on. They call the
// library's entry points as the tool does, except that the flash entry points are never called.
#ifndef FLINTMERE_CHECKER_CHECKS_H_
#define FLINTMERE_CHECKER_CHECKS_H_

#include <string>

#include "vendor_library/entry_points.h"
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

// The entry points of the library under check, looked up as the tool looks them up.
using vendor::EntryPoints;

// Reports which entry points are exported and whether the library qualifies; then, when it does,
// calls it from oem_initialize to oem_uninitialize and checks what it gives.
void CheckLibrary(void* library, const std::u16string& firmware_folder, Report* report);

}  // namespace checker

#endif  // FLINTMERE_CHECKER_CHECKS_H_
