#include "app/fault_report.h"

#include <gtest/gtest.h>

#include <string>

#include "app/run.h"
#include "base/result_codes.h"
#include "tests/captured_ui.h"

namespace app {
namespace {

// The 24 characters of the log's trailer time, masked: the two reports are made moments apart.
std::string MaskTime(std::string log, size_t at) {
  return log.replace(at, kTimeChars, kTimeChars, '#');
}

// What a fault writes, prepared before the call, is to the byte what the frame's own report
// writes through the UserInterface (message, trailer, separator), silent or not.
TEST(PrepareReportTest, TheWordsAreTheFramesOwn) {
  for (bool silent : {false, true}) {
    SCOPED_TRACE(silent);
    PreparedReport report = {};
    bool prepared_ok = false;
    std::string console;
    std::string log;
    platform::RawStream stream = platform::kNoRawStream;
    {
      // Checked after the capture of standard output has ended, so that a failure shows.
      testing_support::CapturedUi ui;
      ui.get()->SetSilent(silent);
      prepared_ok = PrepareReportFor(ui.get(), &report);
      stream = platform::StandardOutputStream();
      ui::PrintBoth(ui.get(), kUnexpectedErrorMessage);
      PrintTrailer(ui.get(), base::UNEXPECTED_ERROR);
      console = ui.TakeConsole();
      log = ui.CloseAndReadLog();
    }
    ASSERT_TRUE(prepared_ok);
    EXPECT_EQ(std::string(report.console, report.console_size), console);
    std::string prepared(report.log, report.log_size);
    ASSERT_EQ(prepared.size(), log.size());
    EXPECT_EQ(prepared.substr(report.time_at, kTimeChars), "??? ??? ?? ??:??:?? ????");
    EXPECT_EQ(MaskTime(prepared, report.time_at), MaskTime(log, report.time_at));
    EXPECT_EQ(report.console_stream, stream);
  }
}

// A time put in at the mark reads as the trailer's stamp does.
TEST(PrepareReportTest, TheTimeGoesWhereTheTrailersStampIs) {
  testing_support::CapturedUi ui;
  PreparedReport report = {};
  ASSERT_TRUE(PrepareReportFor(ui.get(), &report));
  platform::LocalTime time = {2026, 12, 4, 5, 9, 5, 7};
  PutTimeText(time, report.log + report.time_at);
  std::string log(report.log, report.log_size);
  EXPECT_NE(log.find("Upgrade completed: Fri Dec 04 09:05:07 2026\r\n\r\nExiting with code 15\r\n"),
            std::string::npos);
}

}  // namespace
}  // namespace app
