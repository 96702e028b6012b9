// The parent's side of the checker: it runs the library in a child process of its own and
// writes the child's report lines as they come, so that an exit, an abort or a crash in the
// library becomes a FAIL that names the entry point, and the summary is still printed.
#ifndef FLINTMERE_CHECKER_ISOLATION_H_
#define FLINTMERE_CHECKER_ISOLATION_H_

#include <string>
#include <vector>

#include "checker/report.h"

namespace checker {

// Starts this program with `flag`, a pipe and `arguments`, and reports what the child sends.
void RunIsolated(const char16_t* flag, const std::vector<std::u16string>& arguments,
                 Report* report);

// The WARN lines for candidates listed after the bound library that export the marker too,
// read from their files without running their code.
void WarnOtherQualifying(const std::u16string& bound, const std::vector<std::u16string>& others,
                         Report* report);

}  // namespace checker

#endif  // FLINTMERE_CHECKER_ISOLATION_H_
