#include "app/command_line.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/captured_ui.h"

namespace app {
namespace {

// Owns copies of everything, because the array handed to the parser lives only as long as the call
// to Parse.
struct Parsed {
  bool accepted;
  bool help;
  base::RunFlags flags;
  std::u16string report_path;
  std::vector<std::u16string> arguments;  // after the parse, which rewrites in place
};

Parsed Parse(std::vector<std::u16string> arguments) {
  arguments.insert(arguments.begin(), u"flintmere.exe");
  std::vector<char16_t*> argv;
  for (std::u16string& a : arguments) {
    argv.push_back(&a[0]);
  }
  CommandLine line = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
  std::vector<std::u16string> after;
  for (char16_t* a : argv) {
    after.push_back(a);
  }
  after.erase(after.begin());
  return Parsed{line.accepted, line.help(), line.flags, line.report_path, after};
}

// Only a help request may end the run with 0; every other refusal is told apart from it.
TEST(ParseCommandLineTest, HelpRequestsAreToldApartFromRefusals) {
  // Order decides the mixed cases: "-h -x" stops at the help request, while "-x -h" is refused at
  // -x before -h is seen. The last case fails on the length of its file name.
  struct Case {
    std::vector<std::u16string> arguments;
    bool help;
  } cases[] = {
      {{u"-h"}, true},        {{u"/H"}, true},        {{u"-help"}, true},
      {{u"/HeLp"}, true},     {{u"?"}, true},         {{u"-?"}, true},
      {{u"/?"}, true},        {{u"--help"}, true},    {{u"/-HELP"}, true},
      {{u"-s", u"-h"}, true}, {{u"-h", u"-x"}, true}, {{u"-x", u"-h"}, false},
      {{u"-hh"}, false},      {{u"--h"}, false},      {{u"??"}, false},
      {{u"-d"}, false},       {{u""}, false},         {{u"-d", std::u16string(260, u'r')}, false},
  };
  for (const Case& c : cases) {
    Parsed p = Parse(c.arguments);
    std::string shown;
    for (const auto& a : c.arguments) {
      // Narrows unit by unit, which is enough for a failure message since the arguments here are
      // plain ASCII.
      shown += std::string(a.begin(), a.end()) + " ";
    }
    // Help counts as a refusal too, so `accepted` is false in each case and only `help` separates
    // them.
    EXPECT_FALSE(p.accepted) << shown;
    EXPECT_EQ(p.help, c.help) << shown;
  }
}

// Flags are compared for refused lines as well, which fixes what a partial parse leaves behind.
// "/no_overwrite" is accepted because its slash becomes '-' before the search, and
// "--no_overwrite" because the search finds the name from the second character on.
TEST(ParseCommandLineTest, OptionsAndRefusals) {
  struct Case {
    std::vector<std::u16string> arguments;
    bool accepted;
    base::RunFlags flags;
  } cases[] = {
      {{}, true, 0},
      {{u"-c"}, true, base::OPT_SHOW_INVENTORY},
      {{u"/C"}, true, base::OPT_SHOW_INVENTORY},
      {{u"-c", u"-c"}, true, base::OPT_SHOW_INVENTORY},
      {{u"-e", u"-rewrite", u"-REWRITE"}, true, base::OPT_REWRITE},
      {{u"-g", u"/downgrade"}, true, base::OPT_DOWNGRADE},
      {{u"-f", u"-n", u"-ql", u"-s", u"-y", u"-debug"},
       true,
       base::OPT_FORCE | base::OPT_CHECK_ONLY | base::OPT_QL | base::OPT_SILENT |
           base::OPT_ASSUME_DEFAULTS | base::OPT_DEBUG},
      {{u"--no_overwrite", u"/no_overwrite", u"-no_overwrite=1"}, true, 0},
      {{u"-NO_OVERWRITE"}, false, 0},
      {{u""}, false, 0},
      {{u"-x"}, false, 0},
      {{u"-s", u"-h"}, false, base::OPT_SILENT},  // bits before the failure stay
      {{u"-h", u"-s"}, false, 0},                 // nothing after a help request is looked at
      {{u"-H"}, false, 0},
      {{u"-HELP"}, false, 0},
      {{u"/help"}, false, 0},
      {{u"?"}, false, 0},
      {{u"/?"}, false, 0},
      {{u"-s", u"-d"}, false, base::OPT_SILENT},  // a missing file name
      {{u"-d", u"-c"}, true, base::OPT_DISCOVERY_REPORT},
      {{u"-u", u"a.xml", u"-v", u"b"}, true, base::OPT_UPDATE_FROM_REPORT | base::OPT_V},
  };
  for (const Case& c : cases) {
    Parsed p = Parse(c.arguments);
    std::string shown;
    for (const auto& a : c.arguments) {
      shown += std::string(a.begin(), a.end()) + " ";
    }
    EXPECT_EQ(p.accepted, c.accepted) << shown;
    EXPECT_EQ(p.flags, c.flags) << shown;
  }
}

TEST(ParseCommandLineTest, FileNames) {
  Parsed p = Parse({u"-d", u"-c"});
  // The argument after -d is its value even when it spells an option, so -c becomes the path.
  EXPECT_EQ(p.report_path, u"-c");
  p = Parse({u"-d", u"first.xml", u"-s", u"/D", u"/second.xml"});
  EXPECT_TRUE(p.accepted);
  EXPECT_EQ(p.report_path, u"/second.xml");  // taken unchanged, the last one wins
  // "/D" stands in an option's place and becomes "-D"; "/second.xml" is a value and keeps its
  // slash.
  EXPECT_EQ(p.arguments,
            (std::vector<std::u16string>{u"-d", u"first.xml", u"-s", u"-D", u"/second.xml"}));

  // The longest name accepted. With 259 units passing and 260 refused, the test holds kPathChars
  // at exactly 260.
  std::u16string longest(259, u'r');
  p = Parse({u"-u", longest});
  EXPECT_TRUE(p.accepted);
  EXPECT_EQ(p.report_path, longest);
  for (const char16_t* option : {u"-d", u"-u", u"-v"}) {
    p = Parse({option, std::u16string(260, u'r')});
    EXPECT_FALSE(p.accepted);  // refused, never cut to another name
    // The length is checked before the path is stored, so a refused name leaves nothing behind.
    EXPECT_EQ(p.report_path, u"");
  }
}

// The same, from the options as typed: the lock is taken and interrupts are held exactly in
// the modes that write firmware.
TEST(SelectModeTest, AsTypedTheUpdateLoopAndTheUpdateFromAReportWriteFirmware) {
  // Unlike the flag table above, these cases go through the parser and the check first, so they
  // cover only lines that both accept.
  struct Case {
    std::vector<std::u16string> args;
    bool writes;
  } cases[] = {
      {{}, true},
      {{u"-s"}, true},
      {{u"-s", u"-f"}, true},
      {{u"-y", u"-e"}, true},
      {{u"-u", u"r.xml"}, true},
      {{u"-ql", u"-u", u"r.xml"}, true},
      {{u"-c"}, false},
      {{u"-n"}, false},
      {{u"-d", u"r.xml", u"-s"}, false},
      {{u"-ql"}, false},
      {{u"-v", u"name"}, false},
  };
  for (const Case& c : cases) {
    // Labels a failure with the character code after the dash, 115 for "-s", or 0 for no
    // arguments. Cases that begin alike share a label, as "-s" and "-s -f" do.
    SCOPED_TRACE(c.args.empty() ? 0 : static_cast<int>(c.args[0][1]));
    Parsed line = Parse(c.args);
    // A refused line would make the mode comparison meaningless, so the test stops here instead of
    // going on with partial flags.
    ASSERT_TRUE(line.accepted);
    ASSERT_TRUE(CheckOptionCompatibility(line.flags));
    EXPECT_EQ(WritesFirmware(SelectMode(line.flags)), c.writes);
  }
}

// The combinations that may be given together, as the administrator's guide states them.
bool AllowedTogether(const std::string& a, const std::string& b) {
  // An option goes together with itself, which matches the diagonal of 1s in the table.
  if (a == b) {
    return true;
  }
  // Tries both orders, so each pair below is named once and the answer does not depend on which
  // option comes first.
  auto pair = [&](const char* x, const char* y) {
    return (a == x && b == y) || (a == y && b == x);
  };
  // Fourteen pairs, against 28 off-diagonal 1s in the table, since each pair appears there in both
  // orders. -c and -n are in none of them, so they go with no other table option, and -s with -y
  // is left out as well.
  return pair("-d", "-s") || pair("-v", "-s") || pair("-e", "-g") || pair("-e", "-s") ||
         pair("-e", "-y") || pair("-g", "-s") || pair("-g", "-y") || pair("-f", "-s") ||
         pair("-f", "-y") || pair("-ql", "-u") || pair("-ql", "-s") || pair("-ql", "-y") ||
         pair("-u", "-s") || pair("-u", "-y");
}

// One name for each row of the table. A row added there needs an entry here, or the pair test
// passes without trying it. -debug is absent because it has no row.
const std::map<std::string, base::RunFlags> kTableOptions = {{"-c", base::OPT_SHOW_INVENTORY},
                                                             {"-d", base::OPT_DISCOVERY_REPORT},
                                                             {"-e", base::OPT_REWRITE},
                                                             {"-f", base::OPT_FORCE},
                                                             {"-g", base::OPT_DOWNGRADE},
                                                             {"-n", base::OPT_CHECK_ONLY},
                                                             {"-ql", base::OPT_QL},
                                                             {"-s", base::OPT_SILENT},
                                                             {"-u", base::OPT_UPDATE_FROM_REPORT},
                                                             {"-v", base::OPT_V},
                                                             {"-y", base::OPT_ASSUME_DEFAULTS}};

// Covers all 121 ordered pairs of the 11 options. Pairing an option with itself gives just its own
// bit, which tests it alone.
TEST(OptionCompatibilityTest, EveryPairOfOptions) {
  for (const auto& [a, bit_a] : kTableOptions) {
    for (const auto& [b, bit_b] : kTableOptions) {
      EXPECT_EQ(CheckOptionCompatibility(bit_a | bit_b), AllowedTogether(a, b)) << a << " " << b;
      // OPT_DEBUG has no row, so adding it must not change a verdict.
      EXPECT_EQ(CheckOptionCompatibility(bit_a | bit_b | base::OPT_DEBUG), AllowedTogether(a, b));
    }
  }
  EXPECT_TRUE(CheckOptionCompatibility(0));
  EXPECT_TRUE(CheckOptionCompatibility(base::OPT_DEBUG));
  // Pairs alone do not show how larger sets behave. These three are accepted because each pair
  // among them is; adding -y brings in the forbidden pair of -s and -y.
  EXPECT_TRUE(CheckOptionCompatibility(base::OPT_REWRITE | base::OPT_DOWNGRADE | base::OPT_SILENT));
  EXPECT_FALSE(CheckOptionCompatibility(base::OPT_REWRITE | base::OPT_DOWNGRADE | base::OPT_SILENT |
                                        base::OPT_ASSUME_DEFAULTS));
  EXPECT_TRUE(CheckOptionCompatibility(base::OPT_QL | base::OPT_UPDATE_FROM_REPORT |
                                       base::OPT_ASSUME_DEFAULTS));
}

// Guards the layout that the check relies on when it uses one index for both a row and its column.
TEST(OptionCompatibilityTest, TableIsOrderedSymmetricWithFullDiagonal) {
  for (size_t r = 0; r < kCompatibilityRows; ++r) {
    if (r > 0) {
      // Strictly less, so a bit listed twice fails as well as one out of order.
      EXPECT_LT(OptionCompatibilityTable[r - 1].bit, OptionCompatibilityTable[r].bit);
    }
    EXPECT_EQ(OptionCompatibilityTable[r].allowed[r], 1);
    for (size_t c = 0; c < kCompatibilityRows; ++c) {
      // The check reads a pair from both sides, so a stray 1 on one side of a refused pair would
      // not change its verdict, and the pair test would miss it. Only this comparison shows it.
      EXPECT_EQ(OptionCompatibilityTable[r].allowed[c], OptionCompatibilityTable[c].allowed[r]);
    }
  }
}

struct Checked {
  CommandLine line;
  bool valid;
  std::u16string text;
};

// As a run checks it: the parse, then the combination check over the arguments; the text of the
// refusal from the arguments as given.
Checked Check(std::vector<std::u16string> arguments) {
  arguments.insert(arguments.begin(), u"flintmere.exe");
  const std::vector<std::u16string> given = arguments;
  std::vector<char16_t*> argv;
  for (std::u16string& a : arguments) {
    argv.push_back(&a[0]);
  }
  Checked c;
  c.line = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
  c.valid = c.line.accepted && CheckArgumentCombinations(&c.line);
  c.text = RefusalText(c.line, given);
  return c;
}

// Each refusal names its argument (an index into the vector, the invocation name at 0) and says
// why, in the words a silent run writes to standard error.
TEST(RefusalTest, NamesTheArgumentAndTheReason) {
  const std::u16string long_name(260, u'r');
  struct Case {
    std::vector<std::u16string> arguments;
    Refusal refusal;
    int refused;
    int combined_with;
    std::u16string text;
  } cases[] = {
      {{u"-s", u"-f"}, Refusal::kNone, 0, 0, u""},
      {{u"-h"}, Refusal::kHelpRequested, 1, 0, u""},
      {{u"-s", u"/?"}, Refusal::kHelpRequested, 2, 0, u""},
      {{u"-x"},
       Refusal::kUnknownOption,
       1,
       0,
       u"The command line is refused: unknown option \"-x\"."},
      {{u"-s", u""},
       Refusal::kUnknownOption,
       2,
       0,
       u"The command line is refused: unknown option \"\"."},
      {{u"-s", u"/X"},
       Refusal::kUnknownOption,
       2,
       0,
       u"The command line is refused: unknown option \"/X\"."},  // as given
      {{u"-s", u"-d"},
       Refusal::kMissingValue,
       2,
       0,
       u"The command line is refused: -d needs a file name after it."},
      {{u"/u"},
       Refusal::kMissingValue,
       1,
       0,
       u"The command line is refused: /u needs a file name after it."},
      {{u"-s", u"-v", long_name},
       Refusal::kFileNameTooLong,
       3,
       0,
       u"The command line is refused: the file name after -v is longer than 259 characters."},
      {{u"-s", u"-y"},
       Refusal::kCannotBeCombined,
       2,
       1,
       u"The command line is refused: -y cannot be combined with -s."},
      // The first argument that meets an earlier one it cannot go with, and that earlier one.
      {{u"-debug", u"-s", u"-e", u"-Y", u"-c"},
       Refusal::kCannotBeCombined,
       4,
       2,
       u"The command line is refused: -Y cannot be combined with -s."},
      {{u"-d", u"a.xml", u"-s", u"/U", u"b.xml"},
       Refusal::kCannotBeCombined,
       4,
       1,
       u"The command line is refused: /U cannot be combined with -d."},
      {{u"-ql", u"-u", u"r", u"-ql", u"-n"},
       Refusal::kCannotBeCombined,
       5,
       1,
       u"The command line is refused: -n cannot be combined with -ql."},
  };
  for (const Case& c : cases) {
    Checked checked = Check(c.arguments);
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    EXPECT_EQ(checked.valid, c.refusal == Refusal::kNone);
    EXPECT_EQ(checked.line.refusal, c.refusal);
    EXPECT_EQ(checked.line.refused, c.refused);
    EXPECT_EQ(checked.line.combined_with, c.combined_with);
    EXPECT_EQ(checked.text, c.text);
  }
  EXPECT_EQ(RefusalName(Refusal::kNone), nullptr);
  EXPECT_STREQ(RefusalName(Refusal::kCannotBeCombined), "options that cannot be combined");
}

// The check over the arguments gives the table's verdict on every pair and triple of options in
// both orders, and names two arguments that the table keeps apart.
TEST(RefusalTest, TheArgumentsCheckAgreesWithTheTable) {
  std::vector<std::pair<std::u16string, base::RunFlags>> options;
  for (const auto& [name, bit] : kTableOptions) {
    options.emplace_back(std::u16string(name.begin(), name.end()), bit);
  }
  options.emplace_back(u"-debug", base::OPT_DEBUG);
  auto with_values = [](const std::vector<std::u16string>& names) {
    std::vector<std::u16string> arguments;
    for (const std::u16string& name : names) {
      arguments.push_back(name);
      if (name == u"-d" || name == u"-u" || name == u"-v") {
        arguments.push_back(u"file");
      }
    }
    return arguments;
  };
  auto bit_of = [&options](const std::u16string& name) {
    for (const auto& option : options) {
      if (option.first == name) {
        return option.second;
      }
    }
    return base::RunFlags(0);
  };
  for (const auto& a : options) {
    for (const auto& b : options) {
      for (const auto& c : options) {
        std::vector<std::u16string> arguments = with_values({a.first, b.first, c.first});
        Checked checked = Check(arguments);
        bool allowed = CheckOptionCompatibility(a.second | b.second | c.second);
        ASSERT_EQ(checked.valid, allowed);
        if (allowed) {
          continue;
        }
        ASSERT_EQ(checked.line.refusal, Refusal::kCannotBeCombined);
        ASSERT_LT(checked.line.combined_with, checked.line.refused);
        base::RunFlags refused = bit_of(arguments[checked.line.refused - 1]);
        base::RunFlags earlier = bit_of(arguments[checked.line.combined_with - 1]);
        ASSERT_FALSE(CheckOptionCompatibility(refused | earlier));
      }
    }
  }
}

// Covers a cut at the last dot only ("upd.new.exe"), dots in folders, which must not cut, and an
// empty name, which leaves two spaces after "USAGE:".
TEST(PrintUsageTest, ProgramNameIsCutFromTheInvocationName) {
  struct Case {
    std::u16string invocation;
    std::string name;
  } cases[] = {
      {u"C:\\tools\\upd.exe", "upd"},    {u"upd.new.exe", "upd.new"}, {u"C:\\a.b\\upd", "upd"},
      {u"./bin/flintmere", "flintmere"}, {u"plain", "plain"},         {u"", ""},
  };
  // Not const, because PrintUsage ends the name by writing a terminator into this string.
  for (Case& c : cases) {
    testing_support::CapturedUi captured;
    PrintUsage(captured.get(), &c.invocation[0]);
    std::string console = captured.TakeConsole();
    // The expected line is put together by two print calls. The search is for "\r\n", although the
    // text is given with "\n", because that is how line ends reach the captured console.
    std::string first_line = console.substr(0, console.find("\r\n"));
    EXPECT_EQ(first_line, "USAGE: " + c.name +
                              " [-c] [-d <filename>] [-e] [-f] [-g] [-h] [-s] [-u <filename>] "
                              "[-y]");
    // The log must hold the same bytes as the console, line ends included.
    EXPECT_EQ(captured.CloseAndReadLog(), console);
  }
}

}  // namespace
}  // namespace app
