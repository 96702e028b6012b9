/*
 * Runs the update loop and its plan over made-up adapters and a fake vendor library, then checks
 * which flashes were requested, which code came back and what the console, the log and the run
 * record hold. MakeAdapters builds the adapters, StringInput supplies the typed answers, and Flash
 * spells a call as the fake library records it, so that expected and actual calls compare as text.
 * RunLoop joins these for the tests that need no altered entries and no record; others call
 * UpdateAdapters themselves. The fake library is shared state behind Vendor(), so it is reset
 * before each run that uses it. The last test puts its own two library functions in its place, to
 * read the record in the middle of a run.
 */
#include "firmware/update.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "base/result_codes.h"
#include "platform/files.h"
#include "platform/utf8.h"
#include "tests/captured_ui.h"
#include "tests/fake_vendor.h"
#include "tests/string_input.h"

namespace firmware {
namespace {

using testing_support::StringInput;

using testing_support::Vendor;

// Fills a fixed-size library field. The length must be strictly below `capacity`, because the
// terminator needs a place too. The fatal assertion leaves only this helper, so after a failure
// the field keeps its old content while the calling test runs on.
void SetText(char16_t* field, size_t capacity, const std::string& text) {
  std::u16string wide = platform::Utf8ToUtf16(text);
  ASSERT_LT(wide.size(), capacity);
  // This copy adds no terminator; the next line does.
  wide.copy(field, wide.size());
  field[wide.size()] = 0;
}

// "Not newer" in these tests means an equal version: such an entry has kOld both as installed and
// as available, so its default answer is no unless OPT_FORCE is given.
const FirmwareVersion kOld = {1, 0, 0}, kNew = {2, 0, 0};

// Adapter i has entries named "a<i>e<k>.bin"; `newer` says which images are newer.
std::vector<AdapterInfo> MakeAdapters(const std::vector<std::vector<bool>>& newer) {
  std::vector<AdapterInfo> adapters(newer.size());
  for (size_t i = 0; i < newer.size(); ++i) {
    AdapterInfo& a = adapters[i];
    // Fields not set below stay zero or empty. Flash counts on that for the segment and the
    // device, and the expected headings for the blank location and MAC address.
    a = AdapterInfo();
    SetText(a.name, OEM_NAME_CHARS, "nic" + std::to_string(i));
    // Bus and function differ from each other and between adapters, so a flash sent to the wrong
    // adapter, or with the two swapped, shows up in the recorded call.
    a.bus = static_cast<uint32_t>(i + 1);
    a.function = static_cast<uint32_t>(i);
    a.firmware_count = static_cast<uint32_t>(newer[i].size());
    for (size_t k = 0; k < newer[i].size(); ++k) {
      FirmwareEntry& e = a.firmware[k];
      SetText(e.type_name, OEM_TYPE_NAME_CHARS, "T" + std::to_string(k));
      SetText(e.file_name, OEM_FILE_NAME_CHARS,
              "a" + std::to_string(i) + "e" + std::to_string(k) + ".bin");
      e.installed = kOld;
      e.available = newer[i][k] ? kNew : kOld;
    }
  }
  return adapters;
}

// Any folder will do: the loop joins what it is given and never looks the folder up itself.
const char16_t kFolder[] = u"F:\\images";

// The call expected for one entry. Flash(1, 0, false) gives the file a1e0.bin in the folder, then
// "force=0 0:2:0.1": segment 0, bus 2, device 0, function 1. The numbers must follow those that
// MakeAdapters assigns.
std::string Flash(int adapter, int entry, bool force) {
  char separator = static_cast<char>(platform::kPathSeparator);
  return "flash F:\\images" + std::string(1, separator) + "a" + std::to_string(adapter) + "e" +
         std::to_string(entry) + ".bin force=" + (force ? "1" : "0") +
         " 0:" + std::to_string(adapter + 1) + ":0." + std::to_string(adapter);
}

// What a run leaves behind for a test to check, copied out before the captured console and log go
// away.
struct Outcome {
  int32_t result;
  std::vector<std::string> calls;
  std::string console;
  std::string log;
};

// One run of the loop from a clean fake library. `input` is the whole of standard input, so a
// prompt beyond its last line meets the end of input, which answers no. `flash_results` are the
// codes the flashes return, in order; the cases that leave it empty expect their flashes to
// succeed.
Outcome RunLoop(const std::vector<std::vector<bool>>& newer, base::RunFlags flags,
                const std::string& input, std::deque<int32_t> flash_results = {}) {
  Vendor() = testing_support::FakeVendor();
  Vendor().flash_results = flash_results;
  std::vector<AdapterInfo> adapters = MakeAdapters(newer);
  StringInput in{input};
  testing_support::CapturedUi captured;
  // The interface has a silent switch of its own, apart from the flags the loop reads, so both
  // have to be set from the same flag.
  captured.get()->SetSilent((flags & base::OPT_SILENT) != 0);
  Outcome out;
  out.result = UpdateAdapters(captured.get(), testing_support::FakeBinding(), flags,
                              testing_support::MakeAdapterList(adapters), kFolder,
                              ByteSource{StringInput::Read, StringInput::Unread, &in});
  out.calls = Vendor().calls;
  out.console = captured.TakeConsole();
  out.log = captured.CloseAndReadLog();
  return out;
}

struct DecisionCase {
  const char* what;
  std::vector<std::vector<bool>> newer;
  base::RunFlags flags;
  std::string input;
  std::deque<int32_t> flash_results;
  int32_t result;
  std::vector<std::string> calls;
};

// The table for the Decisions test. The flash results {7, 0} must end in 7, since a success never
// clears a failure, while {7, 9} must end in 9. In the quit after a failure, adapter 0 is updated,
// adapter 1's first flash returns 5, and the quit still ends the run with 5.
std::vector<DecisionCase> DecisionCases() {
  // The long-line cases are laid out so that leftover bytes would cause a flash. After "n", the
  // line of 79 n's fills the buffer and its line feed is dropped, so "q" answers the third prompt;
  // were the line feed left over, it would take that prompt's default, yes. In the downgrade case
  // the "y" is byte 80 of its line, one more than is kept.
  return {
      {"no adapters", {}, 0, "", {}, base::NOTHING_UPDATED, {}},
      {"silent takes newer images only",
       {{true, false}, {false, true}},
       base::OPT_SILENT,
       "",
       {},
       0,
       {Flash(0, 0, false), Flash(1, 1, false)}},
      {"silent forced flashes everything",
       {{true, false}},
       base::OPT_SILENT | base::OPT_FORCE,
       "",
       {},
       0,
       {Flash(0, 0, true), Flash(0, 1, true)}},
      {"empty answers take the defaults",
       {{true, false}, {false, true}},
       0,
       "\n\n\n\n",
       {},
       0,
       {Flash(0, 0, false), Flash(1, 1, false)}},
      {"forced, n still skips",
       {{false, false}},
       base::OPT_FORCE,
       "n\n\n",
       {},
       0,
       {Flash(0, 1, true)}},
      {"yes flashes an equal image", {{false}}, 0, "y\n", {}, 0, {Flash(0, 0, false)}},
      {"end of input answers no", {{true, true}}, 0, "", {}, base::NOTHING_UPDATED, {}},
      {"continue skips the rest of the adapter",
       {{true, true}, {true}},
       0,
       "c\n\n",
       {},
       0,
       {Flash(1, 0, false)}},
      {"nothing answered yes", {{true}}, 0, "n\n", {}, base::NOTHING_UPDATED, {}},
      {"a later success keeps the failure",
       {{true, true}},
       0,
       "\n\n",
       {7, 0},
       7,
       {Flash(0, 0, false), Flash(0, 1, false)}},
      {"the last failure wins",
       {{true}, {true}},
       0,
       "\n\n",
       {7, 9},
       9,
       {Flash(0, 0, false), Flash(1, 0, false)}},
      {"quit after a flash on the adapter in progress",
       {{true, true}},
       0,
       "y\nq\n",
       {},
       0,
       {Flash(0, 0, false)}},
      {"quit before anything", {{true}}, 0, "q\n", {}, base::NOTHING_UPDATED, {}},
      {"quit after a failure",
       {{true}, {true, true}},
       0,
       "\ny\nq\n",
       {0, 5},
       5,
       {Flash(0, 0, false), Flash(1, 0, false)}},
      {"a long line answers one prompt, whatever it holds after the buffer",
       {{true, true}},
       0,
       "x" + std::string(99, 'y') + "\n",
       {},
       base::NOTHING_UPDATED,
       {}},
      {"the line end of a long line answers no default-yes prompt",
       {{true, true, true}, {true}},
       0,
       "n\n" + std::string(79, 'n') + "\nq\n",
       {},
       base::NOTHING_UPDATED,
       {}},
      {"a yes past the buffer of a downgrade's answer flashes nothing",
       {{false, false}},
       0,
       std::string(79, 'n') + "y\nn\n",
       {},
       base::NOTHING_UPDATED,
       {}},
      {"the answer after a long line is its own",
       {{false, false}},
       0,
       std::string(4096, 'n') + "\ny\n",
       {},
       0,
       {Flash(0, 1, false)}},
  };
}

TEST(UpdateLoopTest, Decisions) {
  for (const DecisionCase& c : DecisionCases()) {
    Outcome out = RunLoop(c.newer, c.flags, c.input, c.flash_results);
    EXPECT_EQ(out.result, c.result) << c.what;
    // The whole list is compared, so an extra flash, a missing one or another order fails the case
    // too.
    EXPECT_EQ(out.calls, c.calls) << c.what;
  }
}

TEST(UpdateLoopTest, InteractiveTextOnConsoleAndLog) {
  // The empty line takes the default yes for T0, and "q" stops at T1. A quit returns before the
  // closing total is printed, so neither expected text ends with "Adapters updated".
  Outcome out = RunLoop({{true, false}}, 0, "\nq\n", {0});
  // Cuts the image path out of the expected call: it starts after the six characters of "flash "
  // and ends before " force".
  const std::string flashed = Flash(0, 0, false).substr(6, Flash(0, 0, false).find(" force") - 6);
  EXPECT_EQ(out.console,
            "\r\nExamining NIC nic0 at  (MAC address )\r\n"
            "\tUpdate firmware T0 from version 1.0.0 to 2.0.0? [y]es/[n]o/[q]uit/[c]ontinue (y) "
            "Updating nic0...please wait.\r\n"
            "Update complete.  Flash result: 0\r\ntext 0\r\n"
            "\tUpdate firmware T1 from version 1.0.0 to 1.0.0? [y]es/[n]o/[q]uit/[c]ontinue (n) ");
  // The log has the same text as the console plus the flash file name, which the loop prints to
  // the log alone.
  EXPECT_EQ(
      out.log,
      "\r\nExamining NIC nic0 at  (MAC address )\r\n"
      "\tUpdate firmware T0 from version 1.0.0 to 2.0.0? [y]es/[n]o/[q]uit/[c]ontinue (y) "
      "\tFlash file name: " +
          flashed +
          "\r\n"
          "Updating nic0...please wait.\r\n"
          "Update complete.  Flash result: 0\r\ntext 0\r\n"
          "\tUpdate firmware T1 from version 1.0.0 to 1.0.0? [y]es/[n]o/[q]uit/[c]ontinue (n) ");
  // The quit came before adapter 0 was added to the count of finished adapters; the code is 0
  // because a success on the adapter in progress counts as well.
  EXPECT_EQ(out.result, 0);
}

TEST(UpdateLoopTest, SilentWritesNoHeadingAndNoPrompt) {
  Outcome out = RunLoop({{true}, {false}}, base::OPT_SILENT, "");
  // The loop still prints its progress and its total in silent mode; the silent interface keeps
  // them off the console, and the log receives them.
  EXPECT_EQ(out.console, "");
  EXPECT_EQ(out.log.find("Examining"), std::string::npos);
  EXPECT_EQ(out.log.find("Update firmware"), std::string::npos);
  EXPECT_NE(out.log.find("\r\nAdapters updated: 1\r\n"), std::string::npos);
}

TEST(UpdateLoopTest, ImagePathThatDoesNotFitIsNeverFlashed) {
  Vendor() = testing_support::FakeVendor();
  std::vector<AdapterInfo> adapters = MakeAdapters({{true, true}});
  // The name fills its field to the last unit, so code that looked for a terminator would run past
  // the array. With the folder and separator in front, the path also exceeds the 1023 characters
  // that a line holds.
  for (size_t i = 0; i < OEM_FILE_NAME_CHARS; ++i) {
    adapters[0].firmware[0].file_name[i] = u'f';  // 1024 units and no terminator
  }
  StringInput in{""};
  testing_support::CapturedUi captured;
  captured.get()->SetSilent(true);
  int32_t result = UpdateAdapters(captured.get(), testing_support::FakeBinding(), base::OPT_SILENT,
                                  testing_support::MakeAdapterList(adapters), kFolder,
                                  ByteSource{StringInput::Read, StringInput::Unread, &in});
  // The refusal of entry 0 stays the last failure although entry 1 is then flashed successfully.
  // The adapter still counts as updated, as the total in the log shows.
  EXPECT_EQ(result, base::IMAGE_PATH_TOO_LONG);
  EXPECT_EQ(Vendor().calls, std::vector<std::string>({Flash(0, 1, false)}));
  std::string log = captured.CloseAndReadLog();
  EXPECT_NE(log.find("Not updating nic0: the path of image file " + std::string(1024, 'f') +
                     " is longer than 1023 characters.\r\n"),
            std::string::npos);
  EXPECT_NE(log.find("\r\nAdapters updated: 1\r\n"), std::string::npos);
}

// The plan is what a silent update flashes, with -f or without; entries that name no image file
// are in no plan.
TEST(PlanUpdateTest, ThePlanIsWhatASilentUpdateFlashes) {
  for (base::RunFlags flags : {base::OPT_SILENT, base::OPT_SILENT | base::OPT_FORCE}) {
    std::vector<AdapterInfo> adapters = MakeAdapters({{true, false, true}, {}, {false, true}});
    adapters[0].firmware[2].file_name[0] = 0;
    Vendor() = testing_support::FakeVendor();
    StringInput in{""};
    testing_support::CapturedUi captured;
    captured.get()->SetSilent(true);
    UpdateAdapters(captured.get(), testing_support::FakeBinding(), flags,
                   testing_support::MakeAdapterList(adapters), kFolder,
                   ByteSource{StringInput::Read, StringInput::Unread, &in});
    std::vector<std::string> planned;
    // Each planned place is spelled as the flash it stands for, so the comparison covers the order
    // and the force flag as well as the choice of entries.
    for (const EntryIndex& place : PlanUpdate(flags, testing_support::MakeAdapterList(adapters))) {
      planned.push_back(
          Flash(place.adapter, static_cast<int>(place.entry), (flags & base::OPT_FORCE) != 0));
    }
    EXPECT_EQ(planned, Vendor().calls) << flags;
    // Keeps the test from passing on two empty lists. Without force the newer, named entries are
    // 0/0 and 2/1; with it 0/1 and 2/0 join them. Entry 0/2 has lost its name and is in neither.
    EXPECT_EQ(planned.size(), (flags & base::OPT_FORCE) != 0 ? 4u : 2u) << flags;
  }
}

// The loop's last failure says whether it is a flash's result or the tool's refusal of an entry
// whose image path does not fit, also when the library returned the tool's code.
TEST(UpdateLoopTest, TheLastFailureSaysWhoseItIs) {
  // Every case ends with the same code, so only last_failure_is_vendors can tell a flash's result
  // from a refusal. In the second case entry 0 is refused, entry 1's flash returns that same code
  // and becomes the last failure, and entry 2's success changes nothing.
  struct Case {
    const char* what;
    std::deque<int32_t> flash_results;  // entry 0's path does not fit; entries 1 and 2 flash
    bool too_long_last;                 // entry 2's path does not fit instead
    bool vendors;
  } cases[] = {
      {"the refusal, then a flash that succeeds", {0, 0}, false, false},
      {"the refusal, then a flash that returns the same code",
       {base::IMAGE_PATH_TOO_LONG, 0},
       false,
       true},
      {"a flash that fails, then the refusal", {base::IMAGE_PATH_TOO_LONG}, true, false},
  };
  for (const Case& c : cases) {
    Vendor() = testing_support::FakeVendor();
    Vendor().flash_results = c.flash_results;
    std::vector<AdapterInfo> adapters = MakeAdapters({{true, true, true}});
    size_t too_long = c.too_long_last ? 2 : 0;
    // Without a name entry 1 is passed over, so entry 0 makes the only flash and takes the single
    // result listed for this case, before entry 2 is refused.
    if (c.too_long_last) {
      // The first flash is then entry 0's.
      adapters[0].firmware[1].file_name[0] = 0;
    }
    for (size_t i = 0; i < OEM_FILE_NAME_CHARS; ++i) {
      adapters[0].firmware[too_long].file_name[i] = u'f';
    }
    StringInput in{""};
    testing_support::CapturedUi captured;
    captured.get()->SetSilent(true);
    UpdateOutcome outcome;
    int32_t result =
        UpdateAdapters(captured.get(), testing_support::FakeBinding(), base::OPT_SILENT,
                       testing_support::MakeAdapterList(adapters), kFolder,
                       ByteSource{StringInput::Read, StringInput::Unread, &in}, &outcome);
    EXPECT_EQ(result, base::IMAGE_PATH_TOO_LONG) << c.what;
    EXPECT_EQ(outcome.last_failure, base::IMAGE_PATH_TOO_LONG) << c.what;
    EXPECT_EQ(outcome.last_failure_is_vendors, c.vendors) << c.what;
    EXPECT_EQ(outcome.At(0, static_cast<uint32_t>(too_long)).action, EntryAction::kSkipped)
        << c.what;
  }
}

// An entry without a file name would flash the firmware folder itself, and one whose name is a
// path, a drive or only dots and spaces another place: none is ever offered, whatever the mode,
// and the log says why; the other entries read as they always did.
TEST(UpdateLoopTest, AnEntryWithoutTheNameOfAnImageFileIsNeitherOfferedNorFlashed) {
  const std::string refused = "\tNot offering firmware T0 of nic0: its image file name \"";
  struct Name {
    std::u16string name;
    std::string why;
  } names[] = {
      {u"", "\tNot offering firmware T0 of nic0: the library names no image file for it.\r\n"},
      {u"..\\simvendor.dll", refused +
                                 "..\\simvendor.dll\" is not the name of a file in the firmware"
                                 " folder.\r\n"},
      {u".", refused + ".\" is not the name of a file in the firmware folder.\r\n"},
      {u"   ", refused + "   \" is not the name of a file in the firmware folder.\r\n"},
      {u"C:boot.img",
       refused + "C:boot.img\" is not the name of a file in the firmware folder.\r\n"},
      {u"/", refused + "/\" is not the name of a file in the firmware folder.\r\n"},
  };
  // Entry 0 causes no prompt, so in the two interactive modes the first input line answers for
  // entry 1 and the second is left unread. Without flags, the empty line flashes entry 1 because
  // its image is newer.
  struct Mode {
    base::RunFlags flags;
    std::string input;
  } modes[] = {{base::OPT_SILENT | base::OPT_FORCE, ""}, {base::OPT_FORCE, "y\ny\n"}, {0, "\n\n"}};
  for (const Name& n : names) {
    for (const Mode& c : modes) {
      Vendor() = testing_support::FakeVendor();
      std::vector<AdapterInfo> adapters = MakeAdapters({{true, true}});
      // Overwrites the start of "a0e0.bin". The terminator set next cuts off the rest, and for the
      // empty name it is the only change.
      std::copy(n.name.begin(), n.name.end(), adapters[0].firmware[0].file_name);
      adapters[0].firmware[0].file_name[n.name.size()] = 0;
      StringInput in{c.input};
      testing_support::CapturedUi captured;
      captured.get()->SetSilent((c.flags & base::OPT_SILENT) != 0);
      UpdateOutcome outcome;
      int32_t result =
          UpdateAdapters(captured.get(), testing_support::FakeBinding(), c.flags,
                         testing_support::MakeAdapterList(adapters), kFolder,
                         ByteSource{StringInput::Read, StringInput::Unread, &in}, &outcome);
      const bool force = (c.flags & base::OPT_FORCE) != 0;
      // Passing over such an entry is no failure, unlike the refusal of a path that is too long,
      // so the successful flash of entry 1 decides the code.
      EXPECT_EQ(result, 0) << c.flags;
      EXPECT_EQ(Vendor().calls, std::vector<std::string>({Flash(0, 1, force)})) << c.flags;
      const std::string console = captured.TakeConsole();
      const std::string log = captured.CloseAndReadLog();
      EXPECT_NE(log.find(n.why), std::string::npos) << c.flags << " " << n.why;
      EXPECT_EQ(console.find("Not offering"), std::string::npos) << c.flags;
      EXPECT_EQ(console.find("Update firmware T0"), std::string::npos) << c.flags;
      EXPECT_EQ(log.find("Update firmware T0"), std::string::npos) << c.flags;
      EXPECT_EQ(outcome.entries[0].action, EntryAction::kSkipped);
      // The zero tells this skip from that of a path that is too long, which is marked kSkipped
      // too but carries IMAGE_PATH_TOO_LONG.
      EXPECT_EQ(outcome.entries[0].result, 0);
      EXPECT_EQ(outcome.entries[1].action, EntryAction::kFlashed);
    }
  }
}

// The totals as a fault in each call of the library would leave them in the record: every
// flash that returned before the call counts, the text's call after it included.
struct Watched {
  UpdateOutcome* outcome = nullptr;
  std::deque<int32_t> flash_results;
  std::vector<std::string> seen;  // "call updated/last failure"

  // Notes the totals as they stand when a library call begins. `outcome` must point to the run's
  // record by then.
  void See(const char* call) {
    seen.push_back(std::string(call) + " " + std::to_string(outcome->adapters_updated) + "/" +
                   std::to_string(outcome->last_failure));
  }
};
// Global because the library's functions take no context argument through which a test could pass
// its state.
Watched g_watched;

// Looks at the record before it takes its own result, so the note covers earlier flashes only.
// Each call uses up one entry of `flash_results`, which must hold at least as many as the run
// makes flashes.
int32_t OEM_CALL WatchedFlash(const oem_char*, int32_t, int32_t, int32_t, int32_t, int32_t) {
  g_watched.See("flash");
  int32_t result = g_watched.flash_results.front();
  g_watched.flash_results.pop_front();
  return result;
}

const oem_char* OEM_CALL WatchedText(int32_t) {
  g_watched.See("text");
  return u"t";
}

TEST(UpdateLoopTest, TotalsAreTrueAtEveryCallIntoTheLibrary) {
  // Only the flash and the text function are supplied, the two that the update loop calls.
  static vendor::Binding binding(
      vendor::EntryPoints{nullptr, nullptr, nullptr, WatchedFlash, nullptr, nullptr, WatchedText},
      u"watched");
  std::vector<AdapterInfo> adapters = MakeAdapters({{true, true}, {true}});
  UpdateOutcome outcome;
  // The reset also clears the pointer and the results, so both are set after it.
  g_watched = Watched();
  g_watched.outcome = &outcome;
  g_watched.flash_results = {0, 7, 0};
  StringInput in{""};
  testing_support::CapturedUi captured;
  captured.get()->SetSilent(true);
  int32_t result = UpdateAdapters(
      captured.get(), &binding, base::OPT_SILENT, testing_support::MakeAdapterList(adapters),
      kFolder, ByteSource{StringInput::Read, StringInput::Unread, &in}, &outcome);
  EXPECT_EQ(result, 7);
  // Follows the results 0, 7, 0. The first flash counts at once, so its text call sees 1/0. The
  // second fails: adapter 0 stays counted once and 7 is recorded. When adapter 1 begins, the count
  // has moved to the finished adapters and is still 1, and its success makes it 2 while the 7
  // remains.
  EXPECT_EQ(g_watched.seen, (std::vector<std::string>{"flash 0/0", "text 1/0", "flash 1/0",
                                                      "text 1/7", "flash 1/7", "text 2/7"}));
  EXPECT_EQ(outcome.adapters_updated, 2);
}

}  // namespace
}  // namespace firmware
