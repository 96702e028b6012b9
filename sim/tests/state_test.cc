// The state file and the atomic replacement it is written with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/sim_os.h"
#include "sim/state.h"
#include "sim/tests/support.h"

namespace sim {
namespace {

const char kLabel[] = "/opt/x/FW/state.txt";

PciAddress address(const char* text) {
  PciAddress parsed;
  EXPECT_TRUE(parse_pci_address(text, &parsed)) << text;
  return parsed;
}

TEST(State, FormatsAndReadsBack) {
  State state;
  record_state(&state, address("0000:03:00.0"), "NVM", Version{4, 20, 0});
  record_state(&state, address("0000:03:00.1"), "Boot ROM", Version{1, 5, 1});
  record_state(&state, address("0000:03:00.0"), "nvm", Version{4, 21, 3});  // replaces
  ASSERT_EQ(state.size(), 2u);

  State read;
  const Status status = parse_state(format_state(state), kLabel, &read);
  ASSERT_TRUE(status.ok()) << status.detail;
  ASSERT_EQ(read.size(), 2u);
  const StateEntry* nvm = find_state(read, address("0000:03:00.0"), "NVM");
  ASSERT_NE(nvm, nullptr);
  EXPECT_EQ(to_string(nvm->installed), "4.21.3");
  const StateEntry* boot = find_state(read, address("0000:03:00.1"), "BOOT rom");
  ASSERT_NE(boot, nullptr);
  EXPECT_EQ(boot->type, "Boot ROM");
  EXPECT_EQ(to_string(boot->installed), "1.5.1");
  EXPECT_EQ(find_state(read, address("0000:03:00.1"), "NVM"), nullptr);
}

TEST(State, NamesTheFileAndLineOfEachMistake) {
  struct Case {
    const char* name;
    const char* text;
    int line;
    const char* message;
  };
  const Case cases[] = {
      {"two fields", "# c\n0000:03:00.0 | 1.0.0\n", 2, "expected \"address | firmware type"},
      {"bad address", "0000:03:00 | NVM | 1.0.0\n", 1, "the address must be"},
      {"empty type", "0000:03:00.0 |  | 1.0.0\n", 1, "the firmware type is empty"},
      {"bad version", "0000:03:00.0 | NVM | 1.0.x\n", 1, "the version must be major.minor.build"},
      {"listed twice", "0000:03:00.0 | NVM | 1.0.0\n\n0000:03:00.0 | nvm | 2.0.0\n", 3,
       "listed twice"},
      {"invalid UTF-8", "0000:03:00.0 | \xFF | 1.0.0\n", 1, "not valid UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    State state;
    const Status status = parse_state(c.text, kLabel, &state);
    EXPECT_EQ(status.code, code::kStateMalformed);
    const std::string where = std::string(kLabel) + " line " + std::to_string(c.line) + ": ";
    EXPECT_NE(status.detail.find(where), std::string::npos) << status.detail;
    EXPECT_NE(status.detail.find(c.message), std::string::npos) << status.detail;
  }
}

TEST(AtomicWrite, CreatesAndReplacesLeavingNoTemporaryFile) {
  sim_test::TempFolder folder;
  const std::u16string path = folder.u16("state.txt");
  std::string error;
  ASSERT_TRUE(sim_os::write_file_atomically(path, "first\n", &error)) << error;
  EXPECT_EQ(folder.read("state.txt"), "first\n");

  const std::string binary("a\r\nb\0c\n", 7);  // written byte for byte
  ASSERT_TRUE(sim_os::write_file_atomically(path, binary, &error)) << error;
  EXPECT_EQ(folder.read("state.txt"), binary);
  EXPECT_EQ(folder.list(), std::vector<std::string>{"state.txt"});

  std::string read;
  ASSERT_EQ(sim_os::read_file(path, 1024, &read, &error), sim_os::ReadStatus::kOk) << error;
  EXPECT_EQ(read, binary);
}

TEST(AtomicWrite, AFailedReplaceRemovesItsTemporaryFile) {
  sim_test::TempFolder folder;
  // A folder in the way: the temporary file is written, the rename over it fails.
  std::filesystem::create_directory(folder.at("state.txt"));
  folder.write("state.txt/keep", "old");
  std::string error;
  EXPECT_FALSE(sim_os::write_file_atomically(folder.u16("state.txt"), "new\n", &error));
  EXPECT_NE(error.find("cannot replace the file"), std::string::npos) << error;
  EXPECT_EQ(folder.list(), std::vector<std::string>{"state.txt"});
  EXPECT_EQ(folder.read("state.txt/keep"), "old");
}

TEST(AtomicWrite, FailsCleanlyInAMissingFolder) {
  sim_test::TempFolder folder;
  std::string error;
  EXPECT_FALSE(sim_os::write_file_atomically(folder.u16("missing/state.txt"), "new\n", &error));
  EXPECT_NE(error.find("cannot create the temporary file"), std::string::npos) << error;
  EXPECT_TRUE(folder.list().empty());
}

TEST(ReadFile, TellsMissingFromUnreadableAndRefusesOversizedFiles) {
  sim_test::TempFolder folder;
  std::string data = "unchanged";
  std::string error;
  EXPECT_EQ(sim_os::read_file(folder.u16("absent.txt"), 1024, &data, &error),
            sim_os::ReadStatus::kNotFound);
  EXPECT_EQ(sim_os::read_file(folder.u16("absent/x.txt"), 1024, &data, &error),
            sim_os::ReadStatus::kNotFound);
  EXPECT_EQ(sim_os::read_file(folder.u16(), 1024, &data, &error), sim_os::ReadStatus::kFailed);
  EXPECT_NE(error.find("folder"), std::string::npos) << error;

  folder.write("big.bin", std::string(2048, 'x'));
  EXPECT_EQ(sim_os::read_file(folder.u16("big.bin"), 2047, &data, &error),
            sim_os::ReadStatus::kFailed);
  EXPECT_NE(error.find("larger than 2047 bytes"), std::string::npos) << error;
  EXPECT_EQ(data, "unchanged");
  EXPECT_EQ(sim_os::read_file(folder.u16("big.bin"), 2048, &data, &error), sim_os::ReadStatus::kOk);
  EXPECT_EQ(data.size(), 2048u);

  EXPECT_TRUE(sim_os::file_exists(folder.u16("big.bin")));
  EXPECT_FALSE(sim_os::file_exists(folder.u16("absent.txt")));
  EXPECT_FALSE(sim_os::file_exists(folder.u16()));
}

}  // namespace
}  // namespace sim
