#include "checker/checker.h"

#include "base/file_locations.h"
#include "base/format.h"
#include "base/text.h"
#include "checker/channel.h"
#include "checker/checks.h"
#include "checker/isolation.h"
#include "checker/junit.h"
#include "checker/report.h"
#include "platform/child_process.h"
#include "platform/files.h"
#include "platform/libraries.h"
#include "vendor_library/library_search.h"

namespace checker {

namespace {

const char16_t kUsage[] =
    u"USAGE: flintmere-check [<library>] [-fw <firmware folder>] [--junit <file>]\n"
    u"Checks a vendor library against the contract that flintmere relies on. It never flashes.\n"
    u"<library>  the library to check; without it, the library that flintmere would bind from\n"
    u"           this program's folder\n"
    u"-fw <firmware folder>  the folder handed to the library; without it, FW beside the\n"
    u"           library\n"
    u"--junit <file>  also writes the results as JUnit XML, one test case per check\n"
    u"-h  Display this help.\n"
    u"Exit code: 0 when no check failed, 1 when one did, 2 when the command line is refused.";

// The hidden first argument of the child process that runs the library.
const char16_t kChildFlag[] = u"--run-library-in-this-process";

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

// The value after an option given once; false when it is missing, empty or given twice.
bool TakeValue(int argc, char16_t** argv, int* i, std::u16string* value) {
  if (*i + 1 >= argc || !value->empty() || argv[*i + 1][0] == 0) {
    return false;
  }
  *value = argv[++*i];
  return true;
}

// The folder part of a full path, cut at its last separator.
std::u16string FolderOf(const std::u16string& path) {
  size_t cut = path.find_last_of(platform::kPathSeparator);
  return cut == std::u16string::npos || cut == 0 ? path : path.substr(0, cut);
}

const char16_t kReplaceFix[] =
    u"remove it from the folder, or make it a library for this system whose dependencies are"
    u" found";

void* LoadNamedLibrary(const Options& options, Report* report, std::u16string* path) {
  *path = platform::FullPath(options.library.c_str());
  report->Note(base::Format(u"Library: %s", *path));
  unsigned long error = 0;
  void* library = platform::LoadLibraryByPath(path->c_str(), &error);
  if (library == nullptr) {
    report->Add(Verdict::kFail, u"load",
                base::Format(u"%s could not be loaded (error %lu)", *path, error),
                u"make it a library for this system whose dependencies are found");
  } else {
    report->Add(Verdict::kPass, u"load", base::Format(u"%s is loaded", *path));
  }
  return library;
}

void ReportPassedOver(const vendor::LibrarySearch& search, Report* report) {
  const std::u16string marker = base::Widen(vendor::kMarkerExport);
  for (const vendor::PassedOver& candidate : search.passed_over) {
    if (candidate.loaded) {
      report->Add(Verdict::kWarn, u"load",
                  base::Format(u"%s is loaded but passed over: it does not export %s",
                               candidate.path, marker),
                  u"remove it from the folder: flintmere loads every library it lists before the"
                  u" one it binds");
    } else {
      report->Add(Verdict::kWarn, u"load",
                  base::Format(u"%s could not be loaded (error %lu) and is passed over",
                               candidate.path, candidate.error),
                  kReplaceFix);
    }
  }
}

// Finds the library as the tool would. Null when there is none to check.
void* SearchLibrary(Report* report, std::u16string* path) {
  vendor::LibrarySearch search = vendor::SearchFolder(base::GetProgramFolder());
  ReportPassedOver(search, report);
  const std::u16string marker = base::Widen(vendor::kMarkerExport);
  using Outcome = vendor::LibrarySearch::Outcome;
  switch (search.outcome) {
    case Outcome::kBound: {
      *path = search.path;
      report->Note(base::Format(u"Library: %s", *path));
      report->Add(
          Verdict::kPass, u"load",
          base::Format(u"%s is the library flintmere would bind from %s", *path, search.folder));
      Record bound{RecordKind::kBound, {search.path}};
      bound.texts.insert(bound.texts.end(), search.not_examined.begin(), search.not_examined.end());
      report->Send(bound);
      return search.library;
    }
    case Outcome::kNoFolder:
      report->Add(Verdict::kFail, u"load", u"this program's own folder is not known",
                  u"start the checker by a path that names its folder");
      break;
    case Outcome::kNoCandidate:
      report->Add(
          Verdict::kFail, u"load",
          base::Format(u"no file ending in %s in %s", platform::kLibrarySuffix, search.folder),
          u"put the library into the folder of flintmere and the checker");
      break;
    case Outcome::kNoneQualifies:
      report->Add(Verdict::kFail, u"load",
                  base::Format(u"no library in %s exports %s", search.folder, marker),
                  u"export " + marker + u" from the vendor library");
      break;
  }
  return nullptr;
}

// In the child process: everything that runs the library's code.
int RunLibrary(void* pipe, const std::u16string& report_folder, const Options& options) {
  Report report(pipe);
  std::u16string path;
  void* library = options.library.empty() ? SearchLibrary(&report, &path)
                                          : LoadNamedLibrary(options, &report, &path);
  if (library != nullptr) {
    std::u16string firmware_folder = options.firmware_folder.empty()
                                         ? FolderOf(path) + platform::kPathSeparator + u"FW"
                                         : platform::FullPath(options.firmware_folder.c_str());
    report.Note(base::Format(u"Firmware folder: %s", firmware_folder));
    CheckLibrary(library, firmware_folder, report_folder, &report);
  }
  report.Send(Record{RecordKind::kFinished, {}});
  return kNothingFailed;
}

// The child's command line: the flag, the pipe, the report folder, then the user's arguments.
int RunChild(int argc, char16_t** argv) {
  void* pipe = platform::OpenParentPipe(argv[2]);
  std::vector<char16_t*> rest = {argv[0]};
  rest.insert(rest.end(), argv + 4, argv + argc);
  Options options;
  if (pipe == nullptr || !ParseCommandLine(static_cast<int>(rest.size()), rest.data(), &options)) {
    return kCommandLineRefused;
  }
  platform::LetFaultsEndTheProcess();
  return RunLibrary(pipe, argv[3], options);
}

// The folder and whatever files the library left in it beside its report.
void RemovePrivateFolder(const std::u16string& folder) {
  if (folder.empty()) {
    return;
  }
  std::vector<std::u16string> names;
  platform::ListRegularFiles(folder.c_str(), &names);
  for (const std::u16string& name : names) {
    platform::RemoveFile((folder + platform::kPathSeparator + name).c_str());
  }
  platform::RemoveFolder(folder.c_str());
}

}  // namespace

bool ParseCommandLine(int argc, char16_t** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const char16_t* argument = argv[i];
    if (IsHelp(argument)) {
      options->help = true;
    } else if (IsOption(argument, u"fw")) {
      if (!TakeValue(argc, argv, &i, &options->firmware_folder)) {
        return false;
      }
    } else if (base::EqualsIgnoringAsciiCase(argument, u"--junit")) {
      if (!TakeValue(argc, argv, &i, &options->junit_file)) {
        return false;
      }
    } else if (argument[0] == u'-' || argument[0] == 0 || !options->library.empty()) {
      return false;
    } else {
      options->library = argument;
    }
  }
  return true;
}

int RunChecker(int argc, char16_t** argv) {
  if (argc >= 4 && std::u16string(argv[1]) == kChildFlag) {
    return RunChild(argc, argv);
  }
  Report report;
  Options options;
  if (!ParseCommandLine(argc, argv, &options) || options.help) {
    report.Note(kUsage);
    return options.help ? kNothingFailed : kCommandLineRefused;
  }
  report.Note(u"Flintmere vendor library check " FLINTMERE_VERSION);
  const std::u16string report_folder = platform::CreatePrivateFolder();
  std::vector<std::u16string> arguments = {report_folder};
  arguments.insert(arguments.end(), argv + 1, argv + argc);
  RunIsolated(kChildFlag, arguments, &report);
  RemovePrivateFolder(report_folder);
  report.Note(report.Summary());
  if (!options.junit_file.empty() &&
      !WriteJUnit(platform::FullPath(options.junit_file.c_str()), report)) {
    report.Note(base::Format(u"The JUnit file %s could not be written.", options.junit_file));
    return kCheckFailed;
  }
  return report.count(Verdict::kFail) == 0 ? kNothingFailed : kCheckFailed;
}

}  // namespace checker
