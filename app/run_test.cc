#include "app/run.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "tests/test_support.h"

namespace app {
namespace {

std::u16string TimeText(const platform::LocalTime* time) {
  char16_t text[kTimeTextChars];
  FormatTimeText(time, text);
  return text;
}

TEST(TimeTextTest, FixedWidthEnglishText) {
  platform::LocalTime t = {2026, 12, 4, 5, 9, 5, 7};
  EXPECT_EQ(TimeText(&t), u"Fri Dec 04 09:05:07 2026\n");
  platform::LocalTime u = {1999, 1, 31, 0, 23, 59, 59};
  EXPECT_EQ(TimeText(&u), u"Sun Jan 31 23:59:59 1999\n");
  std::u16string unknown = TimeText(nullptr);
  EXPECT_EQ(unknown, u"??? ??? ?? ??:??:?? ????\n");
  EXPECT_EQ(unknown.size(), 25u);
  platform::LocalTime bad = {2026, 13, 1, 1, 0, 0, 0};
  EXPECT_EQ(TimeText(&bad), unknown);
}

TEST(ModeGuardTest, EscapingExceptionsAreReported) {
  const std::string message =
      "An unexpected error has occurred.  Firmware update will not be completed.\r\n";
  struct Case {
    int kind;
    int32_t code;
    std::string output;
  } cases[] = {
      {0, 4, ""},
      {1, base::UNEXPECTED_ERROR, message + " (disk on fire)"},
      {2, base::UNEXPECTED_ERROR, message + " (std::bad_alloc)"},
      {3, base::UNEXPECTED_ERROR, message},
  };
  for (const Case& c : cases) {
    testing_support::CapturedUi captured;
    int32_t code = RunGuarded(captured.get(), [&]() -> int32_t {
      switch (c.kind) {
        case 1:
          throw std::runtime_error("disk on fire");
        case 2:
          throw std::bad_alloc();
        case 3:
          throw 7;
      }
      return 4;
    });
    EXPECT_EQ(code, c.code);
    std::string console = captured.TakeConsole();
    EXPECT_EQ(console, c.output);
    EXPECT_EQ(captured.CloseAndReadLog(), c.output);
  }
}

TEST(TrailerTest, LogsStampAndCodeThenSeparator) {
  testing_support::CapturedUi captured;
  PrintTrailer(captured.get(), -3);
  const std::string separator(77, '-');
  EXPECT_EQ(captured.TakeConsole(), separator + "\r\n");
  std::string log = captured.CloseAndReadLog();
  ASSERT_EQ(log.substr(0, 19), "Upgrade completed: ");
  EXPECT_EQ(log.substr(19 + 24), "\r\n\r\nExiting with code -3\r\n" + separator + "\r\n");
}

TEST(FlashLockTest, OnlyTheModesThatWriteFirmwareTakeTheLock) {
  using namespace base;
  struct Case {
    RunFlags flags;
    bool flashes;
  } cases[] = {
      {0, true},  // the interactive update loop
      {OPT_SILENT, true},
      {OPT_SILENT | OPT_FORCE | OPT_ASSUME_DEFAULTS, true},
      {OPT_REWRITE | OPT_DOWNGRADE, true},
      {OPT_UPDATE_FROM_REPORT, true},
      {OPT_UPDATE_FROM_REPORT | OPT_SILENT, true},
      {OPT_UPDATE_FROM_REPORT | OPT_QL, true},  // -u runs before -ql
      {OPT_SHOW_INVENTORY, false},
      {OPT_DISCOVERY_REPORT | OPT_SILENT, false},
      {OPT_CHECK_ONLY, false},
      {OPT_QL, false},
      {OPT_QL | OPT_SILENT, false},
      {OPT_V | OPT_SILENT, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    EXPECT_EQ(IsFlashingMode(c.flags), c.flashes);
  }
}

}  // namespace
}  // namespace app
