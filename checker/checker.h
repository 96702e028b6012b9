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

struct Options {
  bool help = false;
  std::u16string library;          // empty: the library the tool would bind
  std::u16string firmware_folder;  // empty: FW beside the library
  std::u16string junit_file;       // empty: no JUnit file
};

// False when the command line is refused.
bool ParseCommandLine(int argc, char16_t** argv, Options* options);

// The whole run; the result is the exit code.
int RunChecker(int argc, char16_t** argv);

}  // namespace checker

#endif  // FLINTMERE_CHECKER_CHECKER_H_
