// The state file: what a flash records, read back by the next process.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/state.h"
#include "sim/tests/support.h"

namespace sim {
namespace {

const char kLabel[] = "/opt/x/FW/state.txt";

// Uses EXPECT because the fatal ASSERT macros return without a value and so cannot stand in a
// function that returns one. A bad text fails the test, which then goes on with whatever was
// parsed.
PciAddress AddressOf(const char* text) {
  PciAddress parsed;
  EXPECT_TRUE(ParsePciAddress(text, &parsed)) << text;
  return parsed;
}

TEST(State, FormatsAndReadsBack) {
  State state;
  RecordState(&state, AddressOf("0000:03:00.0"), "NVM", Version{4, 20, 0});
  RecordState(&state, AddressOf("0000:03:00.1"), "Boot ROM", Version{1, 5, 1});
  RecordState(&state, AddressOf("0000:03:00.0"), "nvm", Version{4, 21, 3});  // replaces
  // Three records give two entries: "nvm" matches "NVM" at the same address, so the third call
  // overwrites version 4.20.0 with 4.21.3.
  ASSERT_EQ(state.size(), 2u);

  State read;
  const Status status = ParseState(FormatState(state), kLabel, &read);
  ASSERT_TRUE(status.Ok()) << status.detail;
  ASSERT_EQ(read.size(), 2u);
  const StateEntry* nvm = FindState(read, AddressOf("0000:03:00.0"), "NVM");
  ASSERT_NE(nvm, nullptr);
  EXPECT_EQ(ToString(nvm->installed), "4.21.3");
  const StateEntry* boot = FindState(read, AddressOf("0000:03:00.1"), "BOOT rom");
  ASSERT_NE(boot, nullptr);
  // The lookup ignores case, but the entry keeps the spelling it was recorded with.
  EXPECT_EQ(boot->type, "Boot ROM");
  EXPECT_EQ(ToString(boot->installed), "1.5.1");
  // Address and type must match together. NVM is recorded for function 0 only, and function 1 has
  // just the Boot ROM.
  EXPECT_EQ(FindState(read, AddressOf("0000:03:00.1"), "NVM"), nullptr);
}

TEST(State, NamesTheFileAndLineOfEachMistake) {
  const sim_test::Mistake cases[] = {
      {"two fields", "# c\n0000:03:00.0 | 1.0.0\n", 2, "expected \"address | firmware type"},
      {"bad address", "0000:03:00 | NVM | 1.0.0\n", 1, "the address must be"},
      {"empty type", "0000:03:00.0 |  | 1.0.0\n", 1, "the firmware type is empty"},
      {"bad version", "0000:03:00.0 | NVM | 1.0.x\n", 1, "the version must be major.minor.build"},
      {"listed twice", "0000:03:00.0 | NVM | 1.0.0\n\n0000:03:00.0 | nvm | 2.0.0\n", 3,
       "listed twice"},
      {"first of several repeats",
       "0000:03:00.0 | NVM | 1.0.0\n03:00.1 | NVM | 1.0.0\n03:00.0 | Boot | 1.0.0\n"
       "0000:03:00.1 | nVm | 2.0.0\n0000:03:00.0 | NVM | 2.0.0\n",
       4, "0000:03:00.1 nVm is listed twice"},
      {"invalid UTF-8", "0000:03:00.0 | \xFF | 1.0.0\n", 1, "not valid UTF-8"},
  };
  for (const sim_test::Mistake& c : cases) {
    SCOPED_TRACE(c.name);
    State state;
    const Status status = ParseState(c.text, kLabel, &state);
    EXPECT_EQ(status.code, code::kStateMalformed);
    sim_test::ExpectNamed(status.detail, kLabel, c);
  }
}

}  // namespace
}  // namespace sim
