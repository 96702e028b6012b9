// The command line as a value: ParseCommandLine gives the flags, the one Mode that runs, the report
// path and whether help was asked for; then the combination check and the usage text.
#ifndef FLINTMERE_APP_COMMAND_LINE_H_
#define FLINTMERE_APP_COMMAND_LINE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/mode.h"
#include "base/file_locations.h"
#include "base/run_flags.h"
#include "ui/user_interface.h"

namespace app {

// Why a command line ends the run with the usage text.
enum class Refusal {
  kNone,
  kHelpRequested,     // not a refusal: the usage text was asked for
  kUnknownOption,     // an argument that is no option (an empty one too)
  kMissingValue,      // -d, -u or -v as the last argument
  kCannotBeCombined,  // two options that the combination table keeps apart
  kFileNameTooLong,   // the name after -d, -u or -v has kPathChars units or more
};

struct CommandLine {
  // The bits of the options accepted; after a refusal, those of the arguments before it.
  base::RunFlags flags = 0;
  Mode mode = Mode::kUpdateAdapters;  // SelectMode of the flags
  // The file name given to -d, -u or -v, the last one given; at most kPathChars - 1 units.
  std::u16string report_path;
  bool accepted = false;  // every argument was accepted
  Refusal refusal = Refusal::kNone;
  // Indices into the argument vector: the argument refused (the help request, the file name too
  // long, the option without its value, the later of two that cannot be combined), and for
  // kCannotBeCombined the earlier one it cannot go with.
  int refused = 0;
  int combined_with = 0;
  // Where each option that sets a bit was given, in order, for the combination check.
  struct Given {
    int index;
    base::RunFlags bit;
  };
  std::vector<Given> given;

  // Refused because help was asked for.
  bool help() const { return refusal == Refusal::kHelpRequested; }
};

struct CompatibilityRow {
  base::RunFlags bit;
  uint8_t allowed[11];  // one per row, in row order: 1 when the two may be given together
};
constexpr size_t kCompatibilityRows = 11;
extern const CompatibilityRow OptionCompatibilityTable[kCompatibilityRows];

// Refused (not `accepted`) on a help request, an unrecognised argument, a missing option value or
// a file name of kPathChars units or more. A leading '/' is rewritten to '-' in place.
CommandLine ParseCommandLine(int argc, char16_t** argv);

// -h, -help, ?, -? and --help, in any letter case, after the rewrite of a leading '/'.
bool IsHelpRequest(const char16_t* argument);

bool CheckOptionCompatibility(base::RunFlags flags);

// The same check over the options as given: false when CheckOptionCompatibility refuses the
// flags, and then the first option, in argument order, that cannot be given with an earlier one
// is `refused` and that earlier one `combined_with`.
bool CheckArgumentCombinations(CommandLine* line);

// The record's name of a refusal: "help requested", "unknown option", "option without its
// value", "options that cannot be combined", "file name too long"; null for kNone.
const char* RefusalName(Refusal refusal);

// What was refused, in one line (without its line end) for a script that ran the tool silently:
// "The command line is refused: unknown option \"-x\"." `argv` as given, before the parse
// rewrote a leading '/'. Empty for kNone and kHelpRequested.
std::u16string RefusalText(const CommandLine& line, const std::vector<std::u16string>& argv);

// The usage text, on console and log. Cuts the invocation name to the program name in place.
void PrintUsage(ui::UserInterface* ui, char16_t* invocation_name);

}  // namespace app

#endif  // FLINTMERE_APP_COMMAND_LINE_H_
