#include "app/command_line.h"

#include <string>

#include "base/format.h"
#include "base/text.h"

namespace app {

// Rows and columns in ascending bit order: -c -d -e -f -g -n -ql -s -u -v -y.
const CompatibilityRow OptionCompatibilityTable[kCompatibilityRows] = {
    {base::OPT_SHOW_INVENTORY, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {base::OPT_DISCOVERY_REPORT, {0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0}},
    {base::OPT_REWRITE, {0, 0, 1, 0, 1, 0, 0, 1, 0, 0, 1}},
    {base::OPT_FORCE, {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1}},
    {base::OPT_DOWNGRADE, {0, 0, 1, 0, 1, 0, 0, 1, 0, 0, 1}},
    {base::OPT_CHECK_ONLY, {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}},
    {base::OPT_QL, {0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 1}},
    {base::OPT_SILENT, {0, 1, 1, 1, 1, 0, 1, 1, 1, 1, 0}},
    {base::OPT_UPDATE_FROM_REPORT, {0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 1}},
    {base::OPT_V, {0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0}},
    {base::OPT_ASSUME_DEFAULTS, {0, 0, 1, 1, 1, 0, 1, 0, 1, 0, 1}},
};

// Compares whole arguments, so -hh is no help request. "/?" and "/-help" match only because the
// parser has already turned them into "-?" and "--help".
bool IsHelpRequest(const char16_t* argument) {
  static const char16_t* const kHelp[] = {u"-h", u"-help", u"?", u"-?", u"--help"};
  for (const char16_t* name : kHelp) {
    if (base::EqualsIgnoringAsciiCase(argument, name)) {
      return true;
    }
  }
  return false;
}

namespace {

// -no_overwrite is matched apart.
const base::Option* FindOption(const char16_t* argument) {
  for (const base::Option& candidate : base::kOptions) {
    if (base::EqualsIgnoringAsciiCase(argument, candidate.name)) {
      return &candidate;
    }
  }
  return nullptr;
}

// Accepts the arguments from the second on into `*line`; false at the first refusal, which
// `*line` then names.
bool ParseArguments(int argc, char16_t** argv, CommandLine* line) {
  auto refuse = [line](Refusal refusal, int index) {
    line->refusal = refusal;
    line->refused = index;
    return false;
  };
  for (int i = 1; i < argc; ++i) {
    char16_t* argument = argv[i];
    if (argument[0] == u'/') {
      argument[0] = u'-';
    }
    if (IsHelpRequest(argument)) {
      return refuse(Refusal::kHelpRequested, i);
    }
    const base::Option* option = FindOption(argument);
    if (option == nullptr) {
      if (std::u16string(argument).find(u"-no_overwrite") != std::u16string::npos) {
        continue;  // accepted and ignored
      }
      return refuse(Refusal::kUnknownOption, i);
    }
    int index = i;
    if (option->takes_file_name) {
      if (i + 1 >= argc) {
        return refuse(Refusal::kMissingValue, i);
      }
      const char16_t* file_name = argv[++i];
      // A name that does not fit is refused, never cut to another name.
      if (std::u16string(file_name).size() >= base::kPathChars) {
        return refuse(Refusal::kFileNameTooLong, i);
      }
      line->report_path = file_name;
    }
    line->flags |= option->bit;
    line->given.push_back(CommandLine::Given{index, option->bit});
  }
  return true;
}

}  // namespace

CommandLine ParseCommandLine(int argc, char16_t** argv) {
  CommandLine line;
  line.accepted = ParseArguments(argc, argv, &line);
  line.mode = SelectMode(line.flags);
  return line;
}

// A combination passes when each pair in it passes. -e -g -s is accepted; adding -y fails, because
// the -s row has 0 in the -y column. Bits without a row, such as OPT_DEBUG, have no influence.
bool CheckOptionCompatibility(base::RunFlags flags) {
  for (const CompatibilityRow& row : OptionCompatibilityTable) {
    if ((flags & row.bit) == 0) {
      continue;
    }
    for (size_t column = 0; column < kCompatibilityRows; ++column) {
      // Column n stands for the option of row n, so moving a row means moving its column too. A
      // set bit also meets itself here, which is why the diagonal must be 1.
      if (row.allowed[column] == 0 && (flags & OptionCompatibilityTable[column].bit) != 0) {
        return false;
      }
    }
  }
  return true;
}

bool CheckArgumentCombinations(CommandLine* line) {
  if (CheckOptionCompatibility(line->flags)) {
    return true;
  }
  // The verdict is the table's over the flags; the arguments only name the pair.
  line->refusal = Refusal::kCannotBeCombined;
  for (size_t later = 0; later < line->given.size(); ++later) {
    for (size_t earlier = 0; earlier < later; ++earlier) {
      // The table is symmetric with its diagonal allowed, so a pair's verdict is that of its
      // two bits together.
      if (!CheckOptionCompatibility(line->given[earlier].bit | line->given[later].bit)) {
        line->refused = line->given[later].index;
        line->combined_with = line->given[earlier].index;
        return false;
      }
    }
  }
  return false;
}

const char* RefusalName(Refusal refusal) {
  switch (refusal) {
    case Refusal::kNone:
      break;
    case Refusal::kHelpRequested:
      return "help requested";
    case Refusal::kUnknownOption:
      return "unknown option";
    case Refusal::kMissingValue:
      return "option without its value";
    case Refusal::kCannotBeCombined:
      return "options that cannot be combined";
    case Refusal::kFileNameTooLong:
      return "file name too long";
  }
  return nullptr;
}

std::u16string RefusalText(const CommandLine& line, const std::vector<std::u16string>& argv) {
  auto at = [&argv](int index) {
    return index >= 0 && static_cast<size_t>(index) < argv.size() ? argv[index] : u"";
  };
  const char16_t* kRefused = u"The command line is refused: ";
  switch (line.refusal) {
    case Refusal::kNone:
    case Refusal::kHelpRequested:
      break;
    case Refusal::kUnknownOption:
      return base::Format(u"%sunknown option \"%s\".", kRefused, at(line.refused));
    case Refusal::kMissingValue:
      return base::Format(u"%s%s needs a file name after it.", kRefused, at(line.refused));
    case Refusal::kCannotBeCombined:
      return base::Format(u"%s%s cannot be combined with %s.", kRefused, at(line.refused),
                          at(line.combined_with));
    case Refusal::kFileNameTooLong:
      return base::Format(u"%sthe file name after %s is longer than %d characters.", kRefused,
                          at(line.refused - 1), static_cast<int>(base::kPathChars - 1));
  }
  return std::u16string();
}

void PrintUsage(ui::UserInterface* ui, char16_t* invocation_name) {
  char16_t* name = invocation_name;
  char16_t* last_dot = nullptr;
  for (char16_t* p = invocation_name; *p != 0; ++p) {
    if (*p == u'\\' || *p == u'/') {
      name = p + 1;
    } else if (*p == u'.') {
      last_dot = p;
    }
  }
  // Only a dot after the last separator ends the name; one in a folder leaves it whole.
  if (last_dot != nullptr && last_dot >= name) {
    *last_dot = 0;
  }
  ui::PrintBoth(ui, u"USAGE: %s ", static_cast<const char16_t*>(name));
  // The parser also accepts -debug, -n, -ql and -v, which this text does not list. A test compares
  // this line exactly.
  ui::PrintBoth(ui, u"[-c] [-d <filename>] [-e] [-f] [-g] [-h] [-s] [-u <filename>] [-y]\n");
  ui::PrintBoth(ui, u"With no options, interactively upgrade firmware.\n");
  ui::PrintBoth(ui, u"-c  Display currently installed firmware information.\n");
  ui::PrintBoth(ui, u"-d <filename>  Generate XML discovery report to <filename>.\n");
  ui::PrintBoth(ui,
                u"-e  Enable re-write if the current firmware is the same, and upgrade if the "
                u"current firmware is older.\n");
  ui::PrintBoth(ui, u"-f  Force all firmware changes to occur.\n");
  ui::PrintBoth(ui,
                u"-g  Enable downgrade if the current firmware is newer, and upgrade if the "
                u"current firmware is older.\n");
  ui::PrintBoth(ui, u"-h  Display this help menu.\n");
  ui::PrintBoth(ui, u"-s  Silently (non-interactively) upgrade firmware. \n");
  ui::PrintBoth(ui,
                u"-u <filename>  Read XML discovery report from <filename> and perform firmware "
                u"upgrade.\n");
  // "repsonse" is how this line has always read; kept so.
  ui::PrintBoth(ui, u"-y  Assume default repsonse for all prompts.\n");
}

}  // namespace app
