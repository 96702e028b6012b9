// The modes of a run, one table of what each is: the option that selects it, in the one order of
// precedence, its name in the run record, whether it writes firmware and the codes of the tool's
// that only it gives.
#ifndef FLINTMERE_APP_MODE_H_
#define FLINTMERE_APP_MODE_H_

#include <cstdint>

#include "base/result_codes.h"
#include "base/run_flags.h"

namespace app {

// Each run by one operation. Two of them enumerate and then do nothing.
enum class Mode {
  kShowInventory,     // -c
  kDiscoveryReport,   // -d
  kUpdateFromReport,  // -u
  kQl,                // -ql: nothing after the enumeration
  kV,                 // -v: nothing after the enumeration; its file name is read by nothing
  kCheckVersions,     // -n
  kUpdateAdapters,    // no mode option: the update loop, interactive or silent
};

struct ModeRow {
  Mode mode;
  base::RunFlags option;  // 0: the mode of a run that gives none of the others' options
  const char* name;
  // The update loop and -u write firmware: they take the machine-wide lock first and hold
  // interrupts while a flash is in progress.
  bool writes_firmware;
  // Codes below the tool's reserved range are its own only in the mode that gives them; in any
  // other mode they are the vendor library's. 0 and 0 for none.
  int32_t first_code;
  int32_t last_code;
};

// In the order of precedence, which is also the order of Mode.
constexpr ModeRow kModes[] = {
    {Mode::kShowInventory, base::OPT_SHOW_INVENTORY, "inventory", false, 0, 0},
    {Mode::kDiscoveryReport, base::OPT_DISCOVERY_REPORT, "discovery-report", false,
     base::DISCOVERY_REPORT_WRITTEN, base::DISCOVERY_REPORT_WRITTEN},
    // 3: interrupted before its update began.
    {Mode::kUpdateFromReport, base::OPT_UPDATE_FROM_REPORT, "update-from-report", true,
     base::REPORT_UPDATE_FAILED, base::NOTHING_UPDATED},
    {Mode::kQl, base::OPT_QL, "ql", false, 0, 0},
    {Mode::kV, base::OPT_V, "v", false, 0, 0},
    {Mode::kCheckVersions, base::OPT_CHECK_ONLY, "check", false, base::CHECK_UPDATE_AVAILABLE,
     base::CHECK_INSTALLED_NEWER},
    {Mode::kUpdateAdapters, 0, "update", true, base::NOTHING_UPDATED, base::NOTHING_UPDATED},
};

// The first mode, in the order of precedence, whose option is among `flags`.
Mode SelectMode(base::RunFlags flags);

bool WritesFirmware(Mode mode);

// "inventory", "discovery-report", "update-from-report", "ql", "v", "check", "update".
const char* ModeName(Mode mode);

// The name of the tool's own exit code `code` in `mode`, or null for a code that is the vendor
// library's there (or 0, which names nothing).
const char* ExitCodeName(Mode mode, int32_t code);

}  // namespace app

#endif  // FLINTMERE_APP_MODE_H_
