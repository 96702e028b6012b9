// The command line: options into base::RunFlags and ReportPath, the combination check, the usage
// text.
#ifndef FLINTMERE_APP_COMMAND_LINE_H_
#define FLINTMERE_APP_COMMAND_LINE_H_

#include <cstddef>
#include <cstdint>

#include "base/file_locations.h"
#include "base/run_flags.h"
#include "ui/user_interface.h"

namespace app {

// The file name given to -d, -u or -v; the last one given wins.
extern char16_t ReportPath[base::kPathChars];

struct CompatibilityRow {
  base::RunFlags bit;
  uint8_t allowed[11];  // one per row, in row order: 1 when the two may be given together
};
constexpr size_t kCompatibilityRows = 11;
extern const CompatibilityRow OptionCompatibilityTable[kCompatibilityRows];

// ORs the bits of the accepted options into `*flags`. False for a help request (then `*help`
// is set, when given), an unrecognised argument, a missing option value or a file name too long
// for ReportPath; the bits of the arguments accepted before it stay set. A leading '/' is
// rewritten to '-' in place.
bool ParseCommandLine(int argc, char16_t** argv, base::RunFlags* flags, bool* help = nullptr);

// -h, -help, ?, -? and --help, in any letter case, after the rewrite of a leading '/'.
bool IsHelpRequest(const char16_t* argument);

bool CheckOptionCompatibility(base::RunFlags flags);

// The usage text, on console and log. Cuts the invocation name to the program name in place.
void PrintUsage(ui::UserInterface* ui, char16_t* invocation_name);

}  // namespace app

#endif  // FLINTMERE_APP_COMMAND_LINE_H_
