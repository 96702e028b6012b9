#include "checker/checker.h"

#include "base/file_locations.h"
#include "base/format.h"
#include "base/text.h"
#include "checker/checks.h"
#include "platform/files.h"
#include "platform/libraries.h"
#include "vendor_library/library_search.h"

namespace checker {

namespace {

const char16_t kUsage[] =
    u"USAGE: flintmere-check [<library>] [-fw <firmware folder>]\n"
    u"Checks a vendor library against the contract that flintmere relies on. It never flashes.\n"
    u"<library>  the library to check; without it, the library that flintmere would bind from\n"
    u"           this program's folder\n"
    u"-fw <firmware folder>  the folder handed to the library; without it, FW beside the\n"
    u"           library\n"
    u"-h  Display this help.\n"
    u"Exit code: 0 when no check failed, 1 when one did, 2 when the command line is refused.";

bool IsHelp(const char16_t* argument) {
  static const char16_t* const kHelp[] = {u"-h",     u"/h", u"-help", u"/help",
                                          u"--help", u"-?", u"/?",    u"?"};
  for (const char16_t* help : kHelp) {
    if (base::EqualsIgnoringAsciiCase(argument, help)) {
      return true;
    }
  }
  return false;
}

bool IsOption(const char16_t* argument, const char16_t* name) {
  return (argument[0] == u'-' || argument[0] == u'/') &&
         base::EqualsIgnoringAsciiCase(argument + 1, name);
}

// The folder part of a full path, cut at its last separator.
std::u16string FolderOf(const std::u16string& path) {
  size_t cut = path.find_last_of(platform::kPathSeparator);
  return cut == std::u16string::npos || cut == 0 ? path : path.substr(0, cut);
}

// Finds the library as the tool would, or loads the one named. Null when there is none to check.
void* ChooseLibrary(const Options& options, Report* report, std::u16string* path) {
  std::u16string took;
  if (!options.library.empty()) {
    *path = platform::FullPath(options.library.c_str());
    report->Note(base::Format(u"Library: %s", *path));
    unsigned long error = 0;
    void* library = platform::LoadLibraryByPath(path->c_str(), &error);
    if (library == nullptr) {
      report->Add(Verdict::kFail, u"load",
                  base::Format(u"%s could not be loaded (error %lu)", *path, error));
    } else {
      report->Add(Verdict::kPass, u"load", base::Format(u"%s is loaded", *path));
    }
    return library;
  }

  const char16_t* folder = base::GetProgramFolder();
  vendor::LibrarySearch search = vendor::SearchFolder(folder);
  for (const vendor::PassedOver& candidate : search.passed_over) {
    if (candidate.loaded) {
      report->Add(Verdict::kWarn, u"load",
                  base::Format(u"%s is loaded but passed over: it does not export %s",
                               candidate.path, base::Widen(vendor::kMarkerExport)));
    } else {
      report->Add(Verdict::kWarn, u"load",
                  base::Format(u"%s could not be loaded (error %lu) and is passed over",
                               candidate.path, candidate.error));
    }
  }
  using Outcome = vendor::LibrarySearch::Outcome;
  switch (search.outcome) {
    case Outcome::kBound:
      *path = search.path;
      report->Note(base::Format(u"Library: %s", *path));
      report->Add(
          Verdict::kPass, u"load",
          base::Format(u"%s is the library flintmere would bind from %s", *path, search.folder));
      return search.library;
    case Outcome::kNoFolder:
      report->Add(Verdict::kFail, u"load", u"this program's own folder is not known");
      break;
    case Outcome::kNoCandidate:
      report->Add(
          Verdict::kFail, u"load",
          base::Format(u"no file ending in %s in %s", platform::kLibrarySuffix, search.folder));
      break;
    case Outcome::kNoneQualifies:
      report->Add(Verdict::kFail, u"load",
                  base::Format(u"no library in %s exports %s", search.folder,
                               base::Widen(vendor::kMarkerExport)));
      break;
  }
  return nullptr;
}

}  // namespace

bool ParseCommandLine(int argc, char16_t** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const char16_t* argument = argv[i];
    if (IsHelp(argument)) {
      options->help = true;
    } else if (IsOption(argument, u"fw")) {
      if (i + 1 >= argc || !options->firmware_folder.empty() || argv[i + 1][0] == 0) {
        return false;
      }
      options->firmware_folder = argv[++i];
    } else if (argument[0] == u'-' || argument[0] == 0 || !options->library.empty()) {
      return false;
    } else {
      options->library = argument;
    }
  }
  return true;
}

int RunChecker(int argc, char16_t** argv) {
  Report report;
  Options options;
  if (!ParseCommandLine(argc, argv, &options) || options.help) {
    report.Note(kUsage);
    return options.help ? kNothingFailed : kCommandLineRefused;
  }
  report.Note(u"Flintmere vendor library check " FLINTMERE_VERSION);
  std::u16string path;
  void* library = ChooseLibrary(options, &report, &path);
  if (library != nullptr) {
    std::u16string firmware_folder = options.firmware_folder.empty()
                                         ? FolderOf(path) + platform::kPathSeparator + u"FW"
                                         : platform::FullPath(options.firmware_folder.c_str());
    report.Note(base::Format(u"Firmware folder: %s", firmware_folder));
    CheckLibrary(library, firmware_folder, &report);
  }
  report.Note(base::Format(u"%d passed, %d warnings, %d failed", report.passed(), report.warned(),
                           report.failed()));
  return report.failed() == 0 ? kNothingFailed : kCheckFailed;
}

}  // namespace checker
