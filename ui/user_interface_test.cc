#include "ui/user_interface.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/temp_folder.h"

namespace ui {
namespace {

using testing_support::ReadFileBytes;
using testing_support::TempFolder;
using testing_support::ToU16;

class UserInterfaceTest : public ::testing::Test {
 protected:
  // Capture starts before a UserInterface exists. Console() ends it, so a test calls it once,
  // after its last output.
  void SetUp() override { testing::internal::CaptureStdout(); }
  std::string Console() { return testing::internal::GetCapturedStdout(); }
  TempFolder folder_;
};

TEST_F(UserInterfaceTest, RoutesAndSilentMode) {
  std::filesystem::path log = folder_.path() / "routes.log";
  {
    UserInterface ui(ToU16(log).c_str(), 121, 65);
    PrintBoth(&ui, u"both %s\n", static_cast<const char16_t*>(nullptr));
    PrintLog(&ui, u"log \u00e9\u0101\n");
    PrintConsole(&ui, u"console\r\n");
    ui.SetSilent(true);
    PrintBoth(&ui, u"silent both\n");
    PrintLog(&ui, u"silent log\n");
    PrintConsole(&ui, u"silent console\n");
  }
  // Each line feed gains a carriage return whatever precedes it, so the "\r\n" given to
  // PrintConsole comes out as "\r\r\n".
  EXPECT_EQ(Console(), "both (null)\r\nconsole\r\r\n");
  // U+00E9 fits one byte and is kept as E9; U+0101 does not and becomes "?". Silent mode leaves
  // the log routes working.
  EXPECT_EQ(ReadFileBytes(log), "both (null)\r\nlog \xe9?\r\nsilent both\r\nsilent log\r\n");
}

// The message buffer lives from one message to the next: a text far over the line limit is
// written whole, and the shorter messages after it carry nothing of it.
TEST_F(UserInterfaceTest, LongAndShortMessagesKeepTheirBytes) {
  std::filesystem::path log = folder_.path() / "long.log";
  std::u16string text(4096, u'z');
  // The units that change in encoding sit at the two ends: 4096 units become 2 + 4094 + 1 = 4097
  // bytes.
  text[0] = u'\n';
  text[4095] = u'\u0101';
  std::string bytes = "\r\n" + std::string(4094, 'z') + "?";
  {
    UserInterface ui(ToU16(log).c_str(), 121, 65);
    PrintBoth(&ui, u"Result: %s\n", text);
    PrintBoth(&ui, u"%d\n", 3);
    // The long text comes again after a short one, to show that the reused buffer neither cuts it
    // nor keeps old bytes.
    PrintLog(&ui, u"%s|\n", text);
    PrintConsole(&ui, u"end\n");
  }
  EXPECT_EQ(Console(), "Result: " + bytes + "\r\n3\r\nend\r\n");
  EXPECT_EQ(ReadFileBytes(log), "Result: " + bytes + "\r\n3\r\n" + bytes + "|\r\n");
}

TEST_F(UserInterfaceTest, FailedOpenIsReportedAndRetriedAtEveryWrite) {
  std::filesystem::path missing = folder_.path() / "later";
  std::filesystem::path log = missing / "retry.log";
  std::string fail = "UserInterface::Write(): fopen() " + log.string() + " failed 2\r\n";
  {
    UserInterface ui(ToU16(log).c_str(), 121, 65);
    PrintBoth(&ui, u"one\n");
    PrintLog(&ui, u"two\n");
    std::filesystem::create_directory(missing);
    PrintLog(&ui, u"three\n");
    PrintBoth(&ui, u"four\n");
  }
  // "one" reaches the console before its log open fails; "two" is meant for the log alone, so only
  // its failure shows. Once the folder exists, "three" opens the log and "four" goes to both.
  EXPECT_EQ(Console(), "one\r\n" + fail + fail + "four\r\n");
  EXPECT_EQ(ReadFileBytes(log), "three\r\nfour\r\n");  // the texts of failed attempts are lost
}

TEST_F(UserInterfaceTest, SilentFailureLeavesNoTrace) {
  std::filesystem::path log = folder_.path() / "none" / "x.log";
  {
    UserInterface ui(ToU16(log).c_str(), 121, 65);
    ui.SetSilent(true);
    // The failure report itself goes through PrintConsole, so silent mode swallows it too.
    PrintBoth(&ui, u"hidden\n");
    PrintLog(&ui, u"hidden\n");
  }
  EXPECT_EQ(Console(), "");
  EXPECT_FALSE(std::filesystem::exists(log));
}

TEST_F(UserInterfaceTest, LogIsAppendedNeverTruncated) {
  std::filesystem::path log = folder_.path() / "append.log";
  for (const char16_t* text : {u"first\n", u"second\n"}) {
    // Each pass destroys its object and so closes the log; the second pass has to open a file that
    // already has content.
    UserInterface ui(ToU16(log).c_str(), 121, 65);
    PrintLog(&ui, text);
  }
  // The output is not compared, but the capture must be ended before the next test's SetUp starts
  // another.
  Console();
  EXPECT_EQ(ReadFileBytes(log), "first\r\nsecond\r\n");
}

}  // namespace
}  // namespace ui
