// The checks of one vendor library against the contract that the tool relies on. They call the
// library's entry points as the tool does, except that the flash entry points are never called.
#ifndef FLINTMERE_CHECKER_CHECKS_H_
#define FLINTMERE_CHECKER_CHECKS_H_

#include <string>

#include "checker/report.h"
#include "vendor_library/entry_points.h"
#include "vendor_library/oem_abi.h"

namespace checker {

// The entry points of the library under check, looked up as the tool looks them up.
using vendor::EntryPoints;

// "a and b": the first pair of entry points exported at one address; empty when there is none.
std::u16string SharedAddress(const EntryPoints& entry);

// Reports which entry points are exported and whether the library qualifies; then, when it does
// and no two entry points share one address, calls it from oem_initialize to oem_uninitialize
// and checks what it gives. The trial discovery report goes into `report_folder`.
void CheckLibrary(void* library, const std::u16string& firmware_folder,
                  const std::u16string& report_folder, Report* report);

}  // namespace checker

#endif  // FLINTMERE_CHECKER_CHECKS_H_
