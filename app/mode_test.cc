#include "app/mode.h"

#include <gtest/gtest.h>

#include <string>

#include "base/result_codes.h"
#include "base/run_flags.h"

namespace app {
namespace {

// One mode per run, in one order; the lock is taken and interrupts are held exactly in the modes
// that write firmware.
TEST(SelectModeTest, OnePrecedenceOrderAndWhichModesWriteFirmware) {
  using namespace base;
  struct Case {
    RunFlags flags;
    Mode mode;
    bool writes;
  } cases[] = {
      {0, Mode::kUpdateAdapters, true},
      {OPT_SILENT, Mode::kUpdateAdapters, true},
      {OPT_SILENT | OPT_FORCE | OPT_ASSUME_DEFAULTS, Mode::kUpdateAdapters, true},
      {OPT_REWRITE | OPT_DOWNGRADE | OPT_DEBUG, Mode::kUpdateAdapters, true},
      {OPT_UPDATE_FROM_REPORT, Mode::kUpdateFromReport, true},
      {OPT_UPDATE_FROM_REPORT | OPT_SILENT, Mode::kUpdateFromReport, true},
      {OPT_UPDATE_FROM_REPORT | OPT_QL, Mode::kUpdateFromReport, true},  // -u runs before -ql
      {OPT_SHOW_INVENTORY, Mode::kShowInventory, false},
      {OPT_DISCOVERY_REPORT | OPT_SILENT, Mode::kDiscoveryReport, false},
      {OPT_CHECK_ONLY, Mode::kCheckVersions, false},
      {OPT_QL, Mode::kQl, false},
      {OPT_QL | OPT_SILENT, Mode::kQl, false},
      {OPT_V | OPT_SILENT, Mode::kV, false},
      // Combinations that the check refuses, to show the order alone.
      {OPT_SHOW_INVENTORY | OPT_DISCOVERY_REPORT | OPT_UPDATE_FROM_REPORT, Mode::kShowInventory,
       false},
      {OPT_DISCOVERY_REPORT | OPT_UPDATE_FROM_REPORT, Mode::kDiscoveryReport, false},
      {OPT_QL | OPT_V | OPT_CHECK_ONLY, Mode::kQl, false},
      {OPT_V | OPT_CHECK_ONLY, Mode::kV, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    EXPECT_EQ(SelectMode(c.flags), c.mode);
    EXPECT_EQ(WritesFirmware(SelectMode(c.flags)), c.writes);
  }
}

TEST(ExitCodeNameTest, NamesDependOnTheMode) {
  struct Case {
    base::RunFlags flags;
    int32_t code;
    const char* name;
  } cases[] = {
      {base::OPT_CHECK_ONLY, 4, "CHECK_UPDATE_AVAILABLE"},
      {base::OPT_CHECK_ONLY, 3, nullptr},
      {0, 3, "NOTHING_UPDATED"},
      {base::OPT_SILENT, 4, nullptr},
      {base::OPT_DISCOVERY_REPORT, 1, "DISCOVERY_REPORT_WRITTEN"},
      {base::OPT_UPDATE_FROM_REPORT | base::OPT_QL, 2, "REPORT_UPDATE_FAILED"},
      {base::OPT_UPDATE_FROM_REPORT, 3, "NOTHING_UPDATED"},
      {base::OPT_UPDATE_FROM_REPORT, 4, nullptr},
      {base::OPT_SHOW_INVENTORY | base::OPT_UPDATE_FROM_REPORT, 2, nullptr},
      {base::OPT_SHOW_INVENTORY, base::ANOTHER_RUN_IN_PROGRESS, "ANOTHER_RUN_IN_PROGRESS"},
      {0, 0, nullptr},
      {0, 36, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const char* name = ExitCodeName(SelectMode(c.flags), c.code);
    EXPECT_EQ(name == nullptr ? std::string("null") : std::string(name),
              c.name == nullptr ? std::string("null") : std::string(c.name));
  }
}

}  // namespace
}  // namespace app
