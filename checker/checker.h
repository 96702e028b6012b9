// flintmere-check: runs the checks of checker/checks.h against one vendor library, the one named
// on the command line or the one the tool would bind from this program's folder.
#ifndef FLINTMERE_CHECKER_CHECKER_H_
#define FLINTMERE_CHECKER_CHECKER_H_

#include <string>

namespace checker {

// Exit codes.
constexpr int kNothingFailed = 0;
constexpr int kCheckFailed = 1;
constexpr int kCommandLineRefused = 2;

// A call that has not returned by then is a FAIL: long enough for a real library's
// initialisation, which may look at every adapter.
constexpr unsigned long kDefaultTimeLimitSeconds = 60;
constexpr unsigned long kMostTimeLimitSeconds = 3600;

struct Options {
  bool help = false;
  bool strict = false;  // every WARN fails the run
  unsigned long time_limit_seconds = kDefaultTimeLimitSeconds;
  std::u16string library;          // empty: the library the tool would bind
  std::u16string firmware_folder;  // empty: FW beside the library
  std::u16string junit_file;       // empty: no JUnit file
  std::u16string refusal;          // when refused: what was wrong, for the user
};

// False when the command line is refused; `refusal` then says why.
bool ParseCommandLine(int argc, char16_t** argv, Options* options);

// The whole run; the result is the exit code.
int RunChecker(int argc, char16_t** argv);

}  // namespace checker

#endif  // FLINTMERE_CHECKER_CHECKER_H_
