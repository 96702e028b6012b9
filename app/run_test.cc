/*
 * Checks the fixed-width time text, the guard that turns an escaping exception into an exit code,
 * and the closing lines of a run. The guard and the trailer write to a captured console and log,
 * which are read back separately because they need not hold the same text. In each test the
 * console is taken first, and reading the log also closes it.
 */
#include "app/run.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "tests/captured_ui.h"

namespace app {
namespace {

std::u16string TimeText(const platform::LocalTime* time) {
  char16_t text[kTimeTextChars];
  FormatTimeText(time, text);
  return text;
}

TEST(TimeTextTest, FixedWidthEnglishText) {
  // The fourth number is the day of the week, counted from Sunday as 0.
  platform::LocalTime t = {2026, 12, 4, 5, 9, 5, 7};
  EXPECT_EQ(TimeText(&t), u"Fri Dec 04 09:05:07 2026\n");
  platform::LocalTime u = {1999, 1, 31, 0, 23, 59, 59};
  EXPECT_EQ(TimeText(&u), u"Sun Jan 31 23:59:59 1999\n");
  std::u16string unknown = TimeText(nullptr);
  EXPECT_EQ(unknown, u"??? ??? ?? ??:??:?? ????\n");
  // 24 characters and the line feed, as wide as a known time.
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
          // An int carries no message, so no text in brackets follows.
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
  // The 24 characters skipped are the current time, which cannot be predicted.
  EXPECT_EQ(log.substr(19 + 24), "\r\n\r\nExiting with code -3\r\n" + separator + "\r\n");
}

}  // namespace
}  // namespace app
