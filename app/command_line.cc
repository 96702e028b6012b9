#include "app/command_line.h"

#include <string>

namespace app {

char16_t ReportPath[ui::kPathChars];

// Rows and columns in ascending bit order: -c -d -e -f -g -n -ql -s -u -v -y.
const CompatibilityRow OptionCompatibilityTable[kCompatibilityRows] = {
    {OPT_SHOW_INVENTORY, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {OPT_DISCOVERY_REPORT, {0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0}},
    {OPT_REWRITE, {0, 0, 1, 0, 1, 0, 0, 1, 0, 0, 1}},
    {OPT_FORCE, {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1}},
    {OPT_DOWNGRADE, {0, 0, 1, 0, 1, 0, 0, 1, 0, 0, 1}},
    {OPT_CHECK_ONLY, {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}},
    {OPT_QL, {0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 1}},
    {OPT_SILENT, {0, 1, 1, 1, 1, 0, 1, 1, 1, 1, 0}},
    {OPT_UPDATE_FROM_REPORT, {0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 1}},
    {OPT_V, {0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0}},
    {OPT_ASSUME_DEFAULTS, {0, 0, 1, 1, 1, 0, 1, 0, 1, 0, 1}},
};

namespace {

struct Option {
  const char16_t* name;
  RunFlags bit;
  bool takes_file_name;
};

// Tried from top to bottom; the first match acts. -no_overwrite is matched apart.
const Option kOptions[] = {
    {u"-c", OPT_SHOW_INVENTORY, false},
    {u"-d", OPT_DISCOVERY_REPORT, true},
    {u"-debug", OPT_DEBUG, false},
    {u"-e", OPT_REWRITE, false},
    {u"-rewrite", OPT_REWRITE, false},
    {u"-f", OPT_FORCE, false},
    {u"-g", OPT_DOWNGRADE, false},
    {u"-downgrade", OPT_DOWNGRADE, false},
    {u"-n", OPT_CHECK_ONLY, false},
    {u"-ql", OPT_QL, false},
    {u"-s", OPT_SILENT, false},
    {u"-u", OPT_UPDATE_FROM_REPORT, true},
    {u"-v", OPT_V, true},
    {u"-y", OPT_ASSUME_DEFAULTS, false},
};

char16_t Lower(char16_t c) {
  return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
}

bool Matches(const char16_t* argument, const char16_t* name) {
  for (;; ++argument, ++name) {
    if (Lower(*argument) != *name) {
      return false;
    }
    if (*name == 0) {
      return true;
    }
  }
}

}  // namespace

bool ParseCommandLine(int argc, char16_t** argv, RunFlags* flags) {
  for (int i = 1; i < argc; ++i) {
    char16_t* argument = argv[i];
    if (argument[0] == u'/') {
      argument[0] = u'-';
    }
    if (Matches(argument, u"-h") || Matches(argument, u"?") || Matches(argument, u"-help")) {
      return false;
    }
    const Option* option = nullptr;
    for (const Option& candidate : kOptions) {
      if (Matches(argument, candidate.name)) {
        option = &candidate;
        break;
      }
    }
    if (option == nullptr) {
      if (std::u16string(argument).find(u"-no_overwrite") != std::u16string::npos) {
        continue;  // accepted and ignored
      }
      return false;
    }
    if (option->takes_file_name) {
      if (i + 1 >= argc) {
        return false;
      }
      const char16_t* file_name = argv[++i];
      // A name that does not fit is refused, never cut to another name.
      if (std::u16string(file_name).size() >= ui::kPathChars) {
        return false;
      }
      ui::CopyPath(ReportPath, file_name);
    }
    *flags |= option->bit;
  }
  return true;
}

bool CheckOptionCompatibility(RunFlags flags) {
  for (const CompatibilityRow& row : OptionCompatibilityTable) {
    if ((flags & row.bit) == 0) {
      continue;
    }
    for (size_t column = 0; column < kCompatibilityRows; ++column) {
      if (row.allowed[column] == 0 && (flags & OptionCompatibilityTable[column].bit) != 0) {
        return false;
      }
    }
  }
  return true;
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
  ui::PrintBoth(ui, u"-y  Assume default repsonse for all prompts.\n");
}

}  // namespace app
