// File access of the library: whole-file reads that never wait on a FIFO or device, and
// replacement through a fresh temporary file that no planted link can redirect.
#include "sim/sim_os.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "sim/tests/support.h"
#include "sim/text.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace sim {
namespace {

namespace fs = std::filesystem;
using sim_test::TemporaryName;

// Creates a symbolic link to a file, or says why the system cannot.
bool MakeLink(const fs::path& target, const fs::path& link, std::string* why) {
#if defined(_WIN32)
  // MinGW's std::filesystem does not create links; Wine may not either.
  constexpr DWORD kAllowUnprivileged = 0x2;
  // Takes the link first and the target second, the reverse of create_symlink below. The target
  // need not exist, which the test with a dangling link relies on.
  if (!CreateSymbolicLinkW(link.c_str(), target.c_str(), kAllowUnprivileged)) {
    *why = "this system cannot create symbolic links (Windows error " +
           std::to_string(GetLastError()) + ")";
    return false;
  }
  // Wine 8 reports success and creates nothing.
  if (GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES) {
    *why = "this system reports a symbolic link created but none is there";
    return false;
  }
#else
  // Passing an error code keeps create_symlink from throwing, so that a system without links leads
  // to a skipped test and not a failed one.
  std::error_code error;
  fs::create_symlink(target, link, error);
  if (error) {
    *why = "this system cannot create symbolic links (" + error.message() + ")";
    return false;
  }
#endif
  return true;
}

TEST(AtomicWrite, CreatesAndReplacesLeavingNoTemporaryFile) {
  sim_test::TempFolder folder;
  const std::u16string path = folder.U16("state.txt");
  std::string error;
  ASSERT_TRUE(sim_os::WriteFileAtomically(path, "first\n", &error)) << error;
  EXPECT_EQ(folder.Read("state.txt"), "first\n");

  // The length is given because the text contains a NUL, at which a plain literal would end.
  const std::string binary("a\r\nb\0c\n", 7);  // written byte for byte
  ASSERT_TRUE(sim_os::WriteFileAtomically(path, binary, &error)) << error;
  EXPECT_EQ(folder.Read("state.txt"), binary);
  // The folder must hold the target alone; a temporary file left by either write would be listed
  // here.
  EXPECT_EQ(folder.List(), std::vector<std::string>{"state.txt"});

  std::string read;
  ASSERT_EQ(sim_os::ReadFile(path, 1024, &read, &error), sim_os::ReadStatus::kOk) << error;
  EXPECT_EQ(read, binary);
}

TEST(AtomicWrite, AFailedReplaceRemovesItsTemporaryFile) {
  sim_test::TempFolder folder;
  // A folder in the way: the temporary file is written, the rename over it fails.
  std::filesystem::create_directory(folder.At("state.txt"));
  // The file inside lets the test see that the folder in the way keeps its content.
  folder.Write("state.txt/keep", "old");
  std::string error;
  EXPECT_FALSE(sim_os::WriteFileAtomically(folder.U16("state.txt"), "new\n", &error));
  // This message belongs to the last step, so the temporary file already existed and had to be
  // removed.
  EXPECT_NE(error.find("cannot replace the file"), std::string::npos) << error;
  EXPECT_EQ(folder.List(), std::vector<std::string>{"state.txt"});
  EXPECT_EQ(folder.Read("state.txt/keep"), "old");
}

TEST(AtomicWrite, FailsCleanlyInAMissingFolder) {
  sim_test::TempFolder folder;
  std::string error;
  // The temporary file is created next to its target, so a missing folder already stops the first
  // step.
  EXPECT_FALSE(sim_os::WriteFileAtomically(folder.U16("missing/state.txt"), "new\n", &error));
  EXPECT_NE(error.find("cannot create the temporary file"), std::string::npos) << error;
  EXPECT_TRUE(folder.List().empty());
}

TEST(ReadFile, TellsMissingFromUnreadableAndRefusesOversizedFiles) {
  sim_test::TempFolder folder;
  // A marker that must survive each failed read below.
  std::string data = "unchanged";
  std::string error;
  EXPECT_EQ(sim_os::ReadFile(folder.U16("absent.txt"), 1024, &data, &error),
            sim_os::ReadStatus::kNotFound);
  // A missing parent folder counts as not found too, whereas the path of an existing folder, tried
  // next, is a failure.
  EXPECT_EQ(sim_os::ReadFile(folder.U16("absent/x.txt"), 1024, &data, &error),
            sim_os::ReadStatus::kNotFound);
  EXPECT_EQ(sim_os::ReadFile(folder.U16(), 1024, &data, &error), sim_os::ReadStatus::kFailed);
  EXPECT_NE(error.find("folder"), std::string::npos) << error;

  folder.Write("big.bin", std::string(2048, 'x'));
  // The limit is inclusive: 2048 bytes are refused at 2047 and read at 2048.
  EXPECT_EQ(sim_os::ReadFile(folder.U16("big.bin"), 2047, &data, &error),
            sim_os::ReadStatus::kFailed);
  EXPECT_NE(error.find("larger than 2047 bytes"), std::string::npos) << error;
  EXPECT_EQ(data, "unchanged");
  EXPECT_EQ(sim_os::ReadFile(folder.U16("big.bin"), 2048, &data, &error), sim_os::ReadStatus::kOk);
  EXPECT_EQ(data.size(), 2048u);

  EXPECT_TRUE(sim_os::FileExists(folder.U16("big.bin")));
  EXPECT_FALSE(sim_os::FileExists(folder.U16("absent.txt")));
  EXPECT_FALSE(sim_os::FileExists(folder.U16()));
}

TEST(AtomicWrite, ReplacesALinkAtThePathInsteadOfWritingThroughIt) {
  sim_test::TempFolder folder;
  folder.Write("victim.txt", "precious\n");
  std::string why;
  if (!MakeLink(folder.At("victim.txt"), folder.At("report.xml"), &why)) {
    GTEST_SKIP() << why;
  }
  std::string error;
  ASSERT_TRUE(sim_os::WriteFileAtomically(folder.U16("report.xml"), "<report/>\n", &error))
      << error;
  EXPECT_EQ(folder.Read("victim.txt"), "precious\n");
  // symlink_status looks at the entry itself. Following the link would report a regular file even
  // if the link were still there.
  EXPECT_EQ(fs::symlink_status(folder.At("report.xml")).type(), fs::file_type::regular);
  EXPECT_EQ(folder.Read("report.xml"), "<report/>\n");
  EXPECT_EQ(folder.List(), (std::vector<std::string>{"report.xml", "victim.txt"}));
}

TEST(AtomicWrite, NeverFollowsALinkPlantedAtATemporaryName) {
  struct Case {
    const char* name;
    bool victim_exists;
  };
  for (const Case& c : {Case{"link to an existing file", true}, Case{"dangling link", false}}) {
    SCOPED_TRACE(c.name);
    sim_test::TempFolder folder;
    // Without the victim file the link dangles. A writer that followed it would create victim.txt,
    // and the listing at the end would show it.
    if (c.victim_exists) {
      folder.Write("victim.txt", "precious\n");
    }
    // The first name tried is taken by the link; the second is free.
    const std::string planted = TemporaryName("state.txt", 0x00);
    std::string why;
    if (!MakeLink(folder.At("victim.txt"), folder.At(planted), &why)) {
      // Leaves the whole test, not just this case.
      GTEST_SKIP() << why;
    }
    // The first value yields the name where the link was planted, the second a free one, so
    // success requires a second try.
    sim_test::ScriptedTemporaryNames names({0x00, 0x5a});
    std::string error;
    ASSERT_TRUE(sim_os::WriteFileAtomically(folder.U16("state.txt"), "new\n", &error)) << error;
    EXPECT_EQ(folder.Read("state.txt"), "new\n");
    // The planted link must be passed over, neither replaced nor removed.
    EXPECT_EQ(fs::symlink_status(folder.At(planted)).type(), fs::file_type::symlink);
    std::vector<std::string> expected = {planted, "state.txt"};
    if (c.victim_exists) {
      EXPECT_EQ(folder.Read("victim.txt"), "precious\n");
      expected.push_back("victim.txt");
    }
    EXPECT_EQ(folder.List(), expected) << "nothing created through the link, nothing left over";
  }
}

TEST(AtomicWrite, GivesUpWhenEveryNameItTriesIsTaken) {
  sim_test::TempFolder folder;
  folder.Write("state.txt", "old\n");
  const std::string planted = TemporaryName("state.txt", 0x11);
  folder.Write(planted, "someone else's\n");
  // The script offers only the name that is already taken, so the writer cannot find a free one.
  sim_test::ScriptedTemporaryNames names({0x11});
  std::string error;
  EXPECT_FALSE(sim_os::WriteFileAtomically(folder.U16("state.txt"), "new\n", &error));
  EXPECT_NE(error.find("cannot create the temporary file " + ToUtf8(folder.U16(planted))),
            std::string::npos)
      << error;
  EXPECT_EQ(folder.Read("state.txt"), "old\n");
  // On failure the writer may remove only a temporary file it created itself; this one belongs to
  // someone else.
  EXPECT_EQ(folder.Read(planted), "someone else's\n");
}

#if !defined(_WIN32)
TEST(ReadFile, RefusesAFifoWithoutWaitingForAWriter) {
  sim_test::TempFolder folder;
  // Opening a FIFO for reading normally blocks until a writer appears, and here none does.
  sim_test::UnwrittenFifo fifo(folder.At("adapters.txt"));
  std::string data = "unchanged";
  std::string error;
  EXPECT_EQ(sim_os::ReadFile(folder.U16("adapters.txt"), 1024, &data, &error),
            sim_os::ReadStatus::kFailed);
  EXPECT_EQ(error, "it is not a regular file");
  EXPECT_EQ(data, "unchanged");
  EXPECT_FALSE(sim_os::FileExists(folder.U16("adapters.txt")));
  // Checked last so that it covers both the ReadFile and the FileExists call.
  EXPECT_FALSE(fifo.Rescued()) << "the read waited on the FIFO";
}
#else
TEST(ReadFile, RefusesAPipe) {
  // Windows has no FIFOs in its file system; a named pipe is what would block a read.
  const std::u16string name =
      u"\\\\.\\pipe\\flintmere-sim-test-" + ToUtf16(std::to_string(GetCurrentProcessId()));
  // The server end can only write and never does, so a client that read from it would wait. The
  // process id in the name keeps test runs at the same time apart.
  HANDLE server =
      CreateNamedPipeW(reinterpret_cast<const wchar_t*>(name.c_str()), PIPE_ACCESS_OUTBOUND,
                       PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE) << GetLastError();
  std::string data = "unchanged";
  std::string error;
  // Checked with EXPECT, as are the lines after it, so that a failure still reaches CloseHandle.
  EXPECT_EQ(sim_os::ReadFile(name, 1024, &data, &error), sim_os::ReadStatus::kFailed);
  EXPECT_EQ(error, "it is not a regular file");
  EXPECT_EQ(data, "unchanged");
  CloseHandle(server);
}
#endif

}  // namespace
}  // namespace sim
