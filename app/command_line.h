// The command line: options into RunFlags and ReportPath, the combination check, the usage text.
#ifndef FLINTMERE_APP_COMMAND_LINE_H_
#define FLINTMERE_APP_COMMAND_LINE_H_

#include <cstddef>
#include <cstdint>

#include "ui/file_locations.h"
#include "ui/user_interface.h"

namespace app {

using RunFlags = uint32_t;

constexpr RunFlags OPT_DEBUG = 0x0001;
constexpr RunFlags OPT_SHOW_INVENTORY = 0x0002;
constexpr RunFlags OPT_DISCOVERY_REPORT = 0x0004;
constexpr RunFlags OPT_REWRITE = 0x0008;
constexpr RunFlags OPT_FORCE = 0x0010;
constexpr RunFlags OPT_DOWNGRADE = 0x0020;
constexpr RunFlags OPT_CHECK_ONLY = 0x0040;
constexpr RunFlags OPT_QL = 0x0080;
constexpr RunFlags OPT_SILENT = 0x0200;
constexpr RunFlags OPT_UPDATE_FROM_REPORT = 0x0400;
constexpr RunFlags OPT_V = 0x0800;
constexpr RunFlags OPT_ASSUME_DEFAULTS = 0x1000;

// The file name given to -d, -u or -v; the last one given wins.
extern char16_t ReportPath[ui::kPathChars];

struct CompatibilityRow {
  RunFlags bit;
  uint8_t allowed[11];  // one per row, in row order: 1 when the two may be given together
};
constexpr size_t kCompatibilityRows = 11;
extern const CompatibilityRow OptionCompatibilityTable[kCompatibilityRows];

// ORs the bits of the accepted options into `*flags`. False for a help request, an
// unrecognised argument, a missing option value or a file name too long for ReportPath; the
// bits of the arguments accepted before it stay set. A leading '/' is rewritten to '-' in place.
bool ParseCommandLine(int argc, char16_t** argv, RunFlags* flags);

bool CheckOptionCompatibility(RunFlags flags);

// The usage text, on console and log. Cuts the invocation name to the program name in place.
void PrintUsage(ui::UserInterface* ui, char16_t* invocation_name);

}  // namespace app

#endif  // FLINTMERE_APP_COMMAND_LINE_H_
