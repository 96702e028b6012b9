// The results as JUnit XML, for a vendor's build server: one test case per check, a SKIP as
// skipped and a FAIL as a failure with its evidence and fix.
#ifndef FLINTMERE_CHECKER_JUNIT_H_
#define FLINTMERE_CHECKER_JUNIT_H_

#include <string>

#include "checker/report.h"

namespace checker {

// What the suite says of the run as a whole, so that a build server that checks several
// libraries can tell their results apart.
struct Suite {
  std::u16string library;    // the full path of the library checked; empty when none was
  std::string checksum;      // its SHA-256 in hex; empty when it could not be read
  std::u16string timestamp;  // local time of the start, 2026-12-19T03:40:00
  std::u16string hostname;
  bool strict = false;  // a WARN is a failure
};

std::string JUnitXml(const Suite& suite, const Report& report);

// False when the file cannot be written.
bool WriteJUnit(const std::u16string& path, const Suite& suite, const Report& report);

}  // namespace checker

#endif  // FLINTMERE_CHECKER_JUNIT_H_
