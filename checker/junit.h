// The results as JUnit XML, for a vendor's build server: one test case per check, a SKIP as
// skipped and a FAIL as a failure with its evidence and fix.
#ifndef FLINTMERE_CHECKER_JUNIT_H_
#define FLINTMERE_CHECKER_JUNIT_H_

#include <string>

#include "checker/report.h"

namespace checker {

std::string JUnitXml(const Report& report);

// False when the file cannot be written.
bool WriteJUnit(const std::u16string& path, const Report& report);

}  // namespace checker

#endif  // FLINTMERE_CHECKER_JUNIT_H_
