#include "app/fault_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/run.h"
#include "platform/utf8.h"

namespace app {
namespace {

// The lock is taken and interrupts are held exactly in the modes that write firmware, as the
// command line sets them.
TEST(FlashingModeTest, TheUpdateLoopAndTheUpdateFromAReportAsTyped) {
  struct Case {
    std::vector<const char*> args;
    bool writes;
  } cases[] = {
      {{}, true},           {{"-s"}, true},          {{"-s", "-f"}, true},
      {{"-y", "-e"}, true}, {{"-u", "r.xml"}, true}, {{"-ql", "-u", "r.xml"}, true},
      {{"-c"}, false},      {{"-n"}, false},         {{"-d", "r.xml", "-s"}, false},
      {{"-ql"}, false},     {{"-v", "name"}, false},
  };
  for (const Case& c : cases) {
    std::vector<std::u16string> storage = {u"flintmere"};
    for (const char* arg : c.args) {
      storage.push_back(platform::Utf8ToUtf16(arg));
    }
    std::vector<char16_t*> argv;
    for (std::u16string& s : storage) {
      argv.push_back(&s[0]);
    }
    argv.push_back(nullptr);
    CommandLine line = ParseCommandLine(static_cast<int>(storage.size()), argv.data());
    ASSERT_TRUE(line.accepted);
    ASSERT_TRUE(CheckOptionCompatibility(line.flags));
    EXPECT_EQ(WritesFirmware(SelectMode(line.flags)), c.writes)
        << (c.args.empty() ? "" : c.args[0]);
  }
}

}  // namespace
}  // namespace app
