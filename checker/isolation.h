// The parent's side of the checker: it runs the library in a child process of its own and
// writes the child's report lines as they come, so that an exit, an abort, a crash or a hang in
// the library becomes a FAIL that names the entry point, and the summary is still printed. What
// the parent concludes rests on what it sees itself: records that carry this run's secret, the
// child's end, and the files it lists and reads itself.
#ifndef FLINTMERE_CHECKER_ISOLATION_H_
#define FLINTMERE_CHECKER_ISOLATION_H_

#include <string>
#include <vector>

#include "checker/report.h"

namespace checker {

struct ChildRun {
  const char16_t* flag = nullptr;         // the hidden first argument of the child
  std::vector<std::u16string> arguments;  // after the flag and the pipes
  std::u16string library;           // the library named on the command line, as a full path; empty:
                                    // the one the tool would bind from `folder`
  std::u16string folder;            // this program's folder
  unsigned long time_limit_ms = 0;  // for each call into the library, and for the child's end
};

// Starts this program as the child and reports what it sends and how it ends. The result is the
// full path of the library checked, empty when none was found.
std::u16string RunIsolated(const ChildRun& run, Report* report);

// The WARN lines for `path`'s exports, read from its file without running its code: a name that
// begins with oem_ but is no entry point, and a table past the reader's bounds.
void WarnExports(const std::u16string& path, Report* report);

// The WARN lines for candidates listed after the bound library that export the marker too.
void WarnOtherQualifying(const std::u16string& bound, const std::vector<std::u16string>& others,
                         Report* report);

}  // namespace checker

#endif  // FLINTMERE_CHECKER_ISOLATION_H_
