// Files in the firmware folder that are malformed, unreadable, not regular files or cannot
// be written.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "sim/sim_os.h"
#include "sim/tests/simulator_fixture.h"

namespace sim {
namespace {

TEST_F(SimulatorTest, BadFilesInTheFolderGiveTheirOwnCodeAndName) {
  std::int32_t count = 0;
  const std::u16string dir = fw_.U16();

  EditDescription("slot: 7\n", "slot: 7\nspeed: 10G\n");
  EXPECT_EQ(simulator_.GetAdapterInfo(nullptr, &count, dir.c_str()), code::kDescriptionMalformed);
  std::string detail = Text(code::kDescriptionMalformed);
  EXPECT_NE(detail.find(sim::ToUtf8(fw_.U16("adapters.txt")) + " line 8: unknown key \"speed\""),
            std::string::npos)
      << detail;
  // Flashing depends on the description as well, so it fails with the same code as the listing.
  EXPECT_EQ(Flash("a-nvm.img", kPortA), code::kDescriptionMalformed);

  fw_.Remove("adapters.txt");
  EXPECT_EQ(simulator_.GetAdapterInfo(nullptr, &count, dir.c_str()), code::kDescriptionUnreadable);
  EXPECT_NE(Text(code::kDescriptionUnreadable).find("adapters.txt"), std::string::npos);

  // The valid description goes back first, so that the state file is the only thing wrong. Its
  // single line has one bar where ParseState requires two.
  fw_.Write("adapters.txt", kDescription);
  fw_.Write("state.txt", "0000:03:00.0 | NVM\n");
  EXPECT_EQ(simulator_.GetAdapterInfo(nullptr, &count, dir.c_str()), code::kStateMalformed);
  detail = Text(code::kStateMalformed);
  EXPECT_NE(detail.find("state.txt line 1"), std::string::npos) << detail;

  fw_.Remove("state.txt");
  // A missing state file is no error, but a folder of that name exists and cannot be read as a
  // file, so it must not pass for a missing one.
  std::filesystem::create_directory(fw_.At("state.txt"));
  EXPECT_EQ(simulator_.GetAdapterInfo(nullptr, &count, dir.c_str()), code::kStateUnreadable);
  EXPECT_EQ(count, 0) << "a failed call leaves the count alone";
}

TEST_F(SimulatorTest, FifosInTheFolderAreRefusedWithoutWaiting) {
#if defined(_WIN32)
  GTEST_SKIP() << "Windows has no FIFOs in its file system (ReadFile.RefusesAPipe covers pipes)";
#else
  // A success before anything is planted shows that the failures below come from the FIFOs.
  ASSERT_EQ(Discover(), 0) << Text(0);
  struct Case {
    const char* file;
    std::int32_t code;
    // Holding the call as a function delays it until the FIFO is in place, instead of running it
    // while the table is built.
    std::function<std::int32_t()> call;
  };
  const Case cases[] = {
      {"adapters.txt", code::kDescriptionUnreadable, [this] { return Flash("a-nvm.img", kPortA); }},
      {"state.txt", code::kStateUnreadable, [this] { return Flash("a-nvm.img", kPortA); }},
      {"a-nvm.img", code::kImageUnreadable, [this] { return Flash("a-nvm.img", kPortA); }},
      {"report.xml", code::kReportInvalid, [this] { return FlashFromReport(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // An empty string stands for a file that was not there, such as state.txt before any flash,
    // and then nothing is written back.
    const std::string saved = fw_.Exists(c.file) ? fw_.Read(c.file) : std::string();
    {
      // The inner block ends the FIFO object's lifetime before the saved content is written to the
      // same path.
      sim_test::UnwrittenFifo fifo(fw_.At(c.file));
      EXPECT_EQ(c.call(), c.code);
      EXPECT_NE(Text(c.code).find(ToUtf8(fw_.U16(c.file)) + ": it is not a regular file"),
                std::string::npos)
          << Text(c.code);
      EXPECT_FALSE(fifo.Rescued()) << "the library waited on the FIFO";
    }
    if (!saved.empty()) {
      fw_.Write(c.file, saved);
    }
  }
  EXPECT_FALSE(fw_.Exists("state.txt")) << "nothing was flashed";

  // An image that is a FIFO is listed as unusable, and the others as usual.
  sim_test::UnwrittenFifo fifo(fw_.At("a-boot.img"));
  const std::vector<AdapterInfo> records = Enumerate();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(VersionOf(records[0].firmware[0].available), "2.1.0");
  // Version 0.0.0 marks the image that could not be read, while its neighbour in the same record
  // keeps 2.1.0 and the listing as a whole succeeds.
  EXPECT_EQ(VersionOf(records[0].firmware[1].available), "0.0.0");
  EXPECT_FALSE(fifo.Rescued());
#endif
}

TEST_F(SimulatorTest, AStateFileThatCannotBeWrittenFailsTheFlashAndKeepsTheOldState) {
  // This flash makes sure that a state file exists, so there is old content to compare with after
  // the failure.
  ASSERT_EQ(Flash("a-boot.img", kPortA, 1), 0) << Text(0);
  const std::string before = fw_.Read("state.txt");
  // A folder at every name the temporary file would get: it cannot be created.
  sim_test::ScriptedTemporaryNames names({0x00});
  // With the random part fixed, the temporary name is known in advance, and exclusive creation
  // fails on the folder that already holds it.
  const std::filesystem::path blocker = fw_.At(sim_test::TemporaryName("state.txt", 0x00));
  ASSERT_TRUE(std::filesystem::create_directory(blocker));

  EXPECT_EQ(Flash("a-nvm.img", kPortA), code::kStateWriteFailed);
  const std::string detail = Text(code::kStateWriteFailed);
  EXPECT_NE(detail.find(sim::ToUtf8(fw_.U16("state.txt")) + ": cannot create the temporary file"),
            std::string::npos)
      << detail;
  EXPECT_EQ(fw_.Read("state.txt"), before);
  // The version is still 2.0.0 because the flash that failed was never recorded.
  EXPECT_EQ(Installed(0, 0), "2.0.0");
  // Once the blocker is gone, the listing must show just the expected files, which proves that no
  // temporary file was left behind.
  std::filesystem::remove(blocker);
  EXPECT_EQ(fw_.List(), (std::vector<std::string>{"a-boot.img", "a-nvm.img", "adapters.txt",
                                                  "flaky.img", "state.txt"}));
}

}  // namespace
}  // namespace sim
