// The Windows interrupt hold's decisions. Only Windows-specific code belongs in this file.
#include "platform/support-win32.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace platform {
namespace {

// Wine cannot send these events to a program whose console is a pipe: the decisions are tested
// here, the held interrupt itself by the POSIX black-box tests of the same update loop.
TEST(ConsoleControlTest, InterruptsAreHeldAndForcedEndsDuringAFlashReported) {
  struct Case {
    DWORD event;
    bool writing;
    ControlAction action;
  } cases[] = {
      {CTRL_C_EVENT, false, CONTROL_HOLD},
      {CTRL_C_EVENT, true, CONTROL_HOLD},
      {CTRL_BREAK_EVENT, true, CONTROL_HOLD},
      {CTRL_CLOSE_EVENT, true, CONTROL_REPORT_FORCED_END},
      {CTRL_LOGOFF_EVENT, true, CONTROL_REPORT_FORCED_END},
      {CTRL_SHUTDOWN_EVENT, true, CONTROL_REPORT_FORCED_END},
      {CTRL_CLOSE_EVENT, false, CONTROL_PASS_ON},
      {CTRL_LOGOFF_EVENT, false, CONTROL_PASS_ON},
      {CTRL_SHUTDOWN_EVENT, false, CONTROL_PASS_ON},
      {99, true, CONTROL_PASS_ON},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClassifyConsoleControl(c.event, c.writing), c.action) << c.event << " " << c.writing;
  }
}

}  // namespace
}  // namespace platform
