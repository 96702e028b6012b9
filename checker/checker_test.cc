#include "checker/checker.h"

#include <gtest/gtest.h>

#include <vector>

namespace checker {
namespace {

TEST(CheckerCommandLineTest, LibraryFirmwareFolderAndHelp) {
  struct Case {
    std::vector<std::u16string> args;
    bool valid;
    bool help;
    std::u16string library;
    std::u16string firmware_folder;
  } cases[] = {
      {{}, true, false, u"", u""},
      {{u"vendor.dll"}, true, false, u"vendor.dll", u""},
      {{u"vendor.dll", u"-fw", u"fw"}, true, false, u"vendor.dll", u"fw"},
      {{u"/FW", u"fw", u"vendor.dll"}, true, false, u"vendor.dll", u"fw"},
      {{u"-fw", u"fw"}, true, false, u"", u"fw"},
      {{u"-h"}, true, true, u"", u""},
      {{u"/?"}, true, true, u"", u""},
      {{u"--HELP"}, true, true, u"", u""},
      {{u"a.dll", u"b.dll"}, false, false, u"", u""},
      {{u"-fw"}, false, false, u"", u""},
      {{u"-fw", u""}, false, false, u"", u""},
      {{u"-fw", u"a", u"-fw", u"b"}, false, false, u"", u""},
      {{u"-x"}, false, false, u"", u""},
      {{u""}, false, false, u"", u""},
  };
  for (Case& c : cases) {
    std::vector<char16_t*> argv = {const_cast<char16_t*>(u"flintmere-check")};
    for (std::u16string& a : c.args) {
      argv.push_back(&a[0]);
    }
    Options options;
    bool valid = ParseCommandLine(static_cast<int>(argv.size()), argv.data(), &options);
    EXPECT_EQ(valid, c.valid) << c.args.size();
    if (valid) {
      EXPECT_EQ(options.help, c.help);
      EXPECT_EQ(options.library, c.library);
      EXPECT_EQ(options.firmware_folder, c.firmware_folder);
    }
  }
}

}  // namespace
}  // namespace checker
