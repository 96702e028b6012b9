// The parent's side of the checker: it runs the library in a child process of its own and
// writes the child's report lines as they come, so that an exit, an abort, a crash or a hang in
// the library becomes a FAIL that names the entry point, and the summary is still printed. What
// the parent concludes rests on what it sees itself: records that carry this run's secret, the
// child's end, and the files it lists and reads itself.
#ifndef FLINTMERE_CHECKER_ISOLATION_H_
#define FLINTMERE_CHECKER_ISOLATION_H_

#include <string>
#include <vector>

#include "checker/channel.h"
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

// The most records the child may send between two steps (the start or the end of a call or of
// a library's load), and the most bytes in all: the child's own report stays far below both.
constexpr size_t kMostRecordsBetweenSteps = 1024;
constexpr size_t kMostChildBytes = 16 << 20;

// What the parent takes of the child, however much comes: within the two bounds above, and with
// the time limit started again by the steps of the run alone, so that neither other records nor
// anyone's bytes keep a call or the library's load going past it.
class ChildBudget {
 public:
  // False once more bytes came than the parent reads.
  bool TakeBytes(size_t count);
  // False once more records came between two steps than the parent reads; `*renew` when the
  // time limit starts again with this record.
  bool TakeRecord(RecordKind kind, bool* renew);

 private:
  size_t bytes_ = 0;
  size_t records_since_step_ = 0;
};

// Starts this program as the child and reports what it sends and how it ends. The result is the
// full path of the library checked; when none was bound, the one named on the command line or,
// without one, the candidate the child tried last; empty when there was none.
std::u16string RunIsolated(const ChildRun& run, Report* report);

// The WARN lines for `path`'s exports, read from its file without running its code: a name that
// begins with oem_ but is no entry point, an entry point's name decorated, and a table past the
// reader's bounds.
void WarnExports(const std::u16string& path, Report* report);

}  // namespace checker

#endif  // FLINTMERE_CHECKER_ISOLATION_H_
