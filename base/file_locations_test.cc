/*
 * Checks where the path helpers put the log, the run lock and the firmware folder, and what the
 * fixed-size path and line buffers do at their limits. Outside Windows the fixture points
 * SystemDrive at its own folder, so an expected path is that drive plus a backslash form that Sep
 * converts. The buffer tests fill a buffer to its last usable unit, then go one past it.
 */
#include "base/file_locations.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/files.h"
#include "tests/temp_folder.h"

namespace base {
namespace {

using testing_support::TempFolder;
using testing_support::ToU16;

std::u16string Sep(const std::u16string& windows_form) {
  std::u16string text = windows_form;
  for (char16_t& c : text) {
    if (c == u'\\') {
      c = platform::kPathSeparator;
    }
  }
  return text;
}

class LogFilePathTest : public ::testing::Test {
 protected:
  void SetUp() override {
#if !defined(_WIN32)
    // The 1 replaces a value already in the environment; TearDown unsets it so that later tests
    // don't see this folder.
    setenv("SystemDrive", folder_.path().string().c_str(), 1);
    drive_ = ToU16(folder_.path());
#else
    drive_ = u"C:";
#endif
  }
#if !defined(_WIN32)
  void TearDown() override {
    unsetenv("SystemDrive");
  }
#endif
  TempFolder folder_;
  std::u16string drive_;
};

// Among these cases a bare varnock.exe or drellin.exe, in whatever case, selects its own log; a
// path in front, even .\, or a missing extension falls back to flintmere.log.
TEST_F(LogFilePathTest, NameFollowsTheBareProgramName) {
  struct Case {
    const char16_t* program;
    const char16_t* file;
  } cases[] = {
      {u"VARNOCK.EXE", u"Varnock.log"},      {u"varnock.exe", u"Varnock.log"},
      {u"DrElLin.exe", u"Drellin.log"},      {u"varnock", u"flintmere.log"},
      {u".\\varnock.exe", u"flintmere.log"}, {u"C:\\tools\\varnock.exe", u"flintmere.log"},
      {u"flintmere.exe", u"flintmere.log"},  {u"", u"flintmere.log"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(std::u16string(GetLogFilePath(c.program)),
              drive_ + Sep(u"\\velsystem\\log\\") + c.file);
  }
#if !defined(_WIN32)
  EXPECT_TRUE(std::filesystem::is_directory(folder_.path() / "velsystem" / "log"));
#endif
}

TEST_F(LogFilePathTest, TheRunLockIsInTheLogFolder) {
  EXPECT_EQ(std::u16string(GetRunLockPath()), drive_ + Sep(u"\\velsystem\\log\\flintmere.lock"));
}

TEST(FileLocationsTest, FirmwareDirectoryIsBesideTheProgram) {
  const char16_t* first = GetFirmwareDirectory();
  std::u16string text(first);
  EXPECT_EQ(text, std::u16string(GetProgramFolder()) + platform::kPathSeparator + u"FW");
  EXPECT_EQ(GetFirmwareDirectory(), first);  // the same buffer every time
  std::filesystem::path exe = std::filesystem::absolute(::testing::internal::GetArgvs()[0]);
  EXPECT_EQ(std::u16string(GetProgramFolder()), ToU16(exe.parent_path()));
}

TEST(FileLocationsTest, AppendNeverOverflowsAPath) {
  char16_t path[kPathChars];
  CopyPath(path, std::u16string(250, u'a').c_str());
  EXPECT_TRUE(AppendToPath(path, u"123456789"));  // 259 characters fit
  EXPECT_EQ(std::u16string(path).size(), 259u);
  EXPECT_FALSE(AppendToPath(path, u"x"));
  EXPECT_EQ(std::u16string(path).size(), 259u);  // unchanged

  // Where AppendToPath refuses and changes nothing, CopyPath cuts: 300 units become 259.
  CopyPath(path, std::u16string(300, u'b').c_str());
  EXPECT_EQ(std::u16string(path).size(), 259u);
}

TEST(FileLocationsTest, FormatLineIsNeverCutShort) {
  char16_t line[kLineChars];
  std::u16string name(1017, u'n');
  EXPECT_TRUE(FormatLine(line, u"%s\\%s", u"C:\\FW", name));  // 1023 characters
  EXPECT_EQ(std::u16string(line), u"C:\\FW\\" + name);
  EXPECT_FALSE(FormatLine(line, u"%s\\%s", u"C:\\FW1", name));
  EXPECT_EQ(line[0], 0);
}

}  // namespace
}  // namespace base
