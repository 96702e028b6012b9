/*
 * Runs a vendor library's checks in a child process and judges the results in the parent.
 * RunChecker parses the command line, makes a private folder and passes RunIsolated a ChildRun
 * whose flag is kChildFlag; the child enters through the same RunChecker, which branches to
 * RunChild. There the secret is taken, the user's arguments are parsed again, and RunLibrary finds
 * or loads the library and checks it. Verdicts travel back as records, so the parent's Report
 * holds the counts that decide the exit code.
 */
#include "checker/checker.h"

#include "base/file_locations.h"
#include "base/format.h"
#include "base/sha256.h"
#include "base/text.h"
#include "checker/channel.h"
#include "checker/checks.h"
#include "checker/exports.h"
#include "checker/isolation.h"
#include "checker/junit.h"
#include "checker/report.h"
#include "platform/child_process.h"
#include "platform/files.h"
#include "platform/libraries.h"
#include "platform/local_time.h"
#include "platform/process.h"
#include "vendor_library/library_search.h"
#include "vendor_library/oem_abi.h"

namespace checker {

namespace {

const char16_t kUsage[] =
    u"USAGE: flintmere-check [<library>] [-fw <firmware folder>] [--junit <file>] [--strict]\n"
    u"                       [--timeout <seconds>]\n"
    u"Checks a vendor library against the contract that flintmere relies on. It never flashes.\n"
    u"<library>  the library to check; without it, the library that flintmere would bind from\n"
    u"           this program's folder\n"
    u"-fw <firmware folder>  the folder handed to the library; without it, FW beside the\n"
    u"           library\n"
    u"--junit <file>  also writes the results as JUnit XML, one test case per check\n"
    u"--strict  every WARN fails the run too\n"
    u"--timeout <seconds>  how long one call into the library may take, 1 to 3600; without it,\n"
    u"           60\n"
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
  // The first character is tested before the rest is read, so an empty argument ends here and
  // nothing past its NUL is touched.
  return (argument[0] == u'-' || argument[0] == u'/') &&
         base::EqualsIgnoringAsciiCase(argument + 1, name);
}

// The value after an option given once; false when it is missing, empty or given twice, with
// what was wrong in `refusal`.
bool TakeValue(int argc, char16_t** argv, int* i, std::u16string* value, std::u16string* refusal) {
  const std::u16string option = argv[*i];
  // An empty value means the option has not been seen yet, which is why an empty argument is
  // refused as a value: it could not be told from none. The next argument is taken whatever it
  // looks like, so --junit --strict names a file called --strict.
  if (!value->empty()) {
    *refusal = option + u" is given twice";
  } else if (*i + 1 >= argc || argv[*i + 1][0] == 0) {
    *refusal = option + u" needs a value after it";
  } else {
    *value = argv[++*i];
    return true;
  }
  return false;
}

// Whole seconds from 1 to the most allowed, in decimal digits only.
bool ReadSeconds(const std::u16string& text, unsigned long* seconds) {
  unsigned long value = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') {
      return false;
    }
    value = value * 10 + static_cast<unsigned long>(c - u'0');
    // Tested after each digit, so the value cannot overflow however long the text: 36000 is
    // refused at its fifth digit, while 0060 is read as 60.
    if (value > kMostTimeLimitSeconds) {
      return false;
    }
  }
  *seconds = value;
  return value >= 1;
}

// The folder part of a full path, cut at its last separator.
std::u16string FolderOf(const std::u16string& path) {
  size_t cut = path.find_last_of(platform::kPathSeparator);
  return cut == std::u16string::npos || cut == 0 ? path : path.substr(0, cut);
}

const char16_t kReplaceFix[] =
    u"remove it from the folder, or make it a library for this system whose dependencies are"
    u" found";

// "error 193: not a 32-bit Windows DLL": the system's number and, where it is a common one,
// what it means.
std::u16string LoadError(unsigned long error) {
  // Stays null for a number without an entry, and outside Windows for every number, since these
  // meanings belong to Windows error codes; the text is then the number alone.
  const char16_t* meaning = nullptr;
#if defined(_WIN32)
  switch (error) {
    case 193:
      meaning = u"not a 32-bit Windows DLL";
      break;
    case 126:
      meaning = u"a DLL it needs is missing";
      break;
    case 127:
      meaning = u"a function it imports is missing";
      break;
    case 1114:
      meaning = u"its DllMain failed";
      break;
  }
#endif
  return meaning == nullptr ? base::Format(u"error %lu", error)
                            : base::Format(u"error %lu: %s", error, meaning);
}

void* LoadNamedLibrary(const Options& options, Report* report, std::u16string* path) {
  *path = platform::FullPath(options.library.c_str());
  report->Note(base::Format(u"Library: %s", *path));
  if (!platform::PathExists(path->c_str())) {
    report->Add(Verdict::kFail, u"load", base::Format(u"%s does not exist", *path),
                u"name the library's file: check the folder and the name");
    return nullptr;
  }
  unsigned long error = 0;
  // Sent before the load because the library's start-up code runs inside it and may crash or hang
  // this process; the parent has then been told which file was being loaded. Returned follows a
  // failed load too, so that the pair is closed.
  report->Loading(*path);
  void* library = platform::LoadLibraryByPath(path->c_str(), &error);
  report->Returned();
  if (library == nullptr) {
    report->Add(Verdict::kFail, u"load",
                base::Format(u"%s could not be loaded (%s)", *path, LoadError(error)),
                u"make it a library for this system whose dependencies are found");
  } else {
    report->Add(Verdict::kPass, u"load", base::Format(u"%s is loaded", *path));
    report->Send(Record{RecordKind::kBound, {*path}});
  }
  return library;
}

// The marker's decorated forms that `path` exports, "oem_get_adapter_info@12", with how the
// first is decorated; empty when it exports none or its file is not read.
std::u16string DecoratedMarker(const std::u16string& path, std::u16string* how) {
  std::vector<std::string> names;
  if (ReadExportFile(path, &names) != ExportTable::kRead) {
    return std::u16string();
  }
  std::u16string found;
  for (const std::string& name : names) {
    Decoration decoration;
    if (FindDecoration(name, &decoration) &&
        std::string(decoration.entry_point) == vendor::kMarkerExport) {
      if (found.empty()) {
        *how = decoration.how;
      }
      found += (found.empty() ? u"" : u", ") + base::Widen(name.c_str());
    }
  }
  return found;
}

// The candidates loaded and passed over; a library whose entry points were built decorated is
// told so. The first few are named: the folder may hold any number of them.
void ReportPassedOver(const vendor::LibrarySearch& search, Report* report,
                      std::u16string* decorated) {
  const std::u16string marker = base::Widen(vendor::kMarkerExport);
  const size_t named = 16;
  size_t read = 0;
  for (size_t i = 0; i < search.passed_over.size() && i < named; ++i) {
    const vendor::PassedOver& candidate = search.passed_over[i];
    if (!candidate.loaded) {
      report->Add(Verdict::kWarn, u"load",
                  base::Format(u"%s could not be loaded (%s) and is passed over", candidate.path,
                               LoadError(candidate.error)),
                  kReplaceFix);
      continue;
    }
    std::u16string how;
    // Only candidates that loaded use up the reading allowance. Past kMostCandidatesRead the file
    // is not examined and the names stay empty, so the candidate gets the plain warning below,
    // without a word about decoration.
    const std::u16string names =
        read++ < kMostCandidatesRead ? DecoratedMarker(candidate.path, &how) : std::u16string();
    if (names.empty()) {
      report->Add(Verdict::kWarn, u"load",
                  base::Format(u"%s is loaded but passed over: it does not export %s",
                               candidate.path, marker),
                  u"remove it from the folder: flintmere loads every library it lists before the"
                  u" one it binds");
      continue;
    }
    // The first decorated candidate is kept for SearchLibrary, which adds it to the failure when
    // nothing qualifies.
    if (decorated->empty()) {
      *decorated = base::Format(u"%s exports it decorated, as %s", candidate.path, names);
    }
    report->Add(Verdict::kWarn, u"load",
                base::Format(u"%s is loaded but passed over: it does not export %s, only %s, that"
                             u" name decorated (%s)",
                             candidate.path, marker, names, how),
                kUndecoratedFix);
  }
  // With 20 passed over, 16 have a warning each and a seventeenth covers the other 4.
  if (search.passed_over.size() > named) {
    report->Add(Verdict::kWarn, u"load",
                base::Format(u"%d more candidates are loaded or tried and passed over",
                             static_cast<int>(search.passed_over.size() - named)),
                u"remove from the folder every file whose name ends as a library's, but the"
                u" vendor library");
  }
}

// Finds the library as the tool would, each candidate's load told to the parent. Null when
// there is none to check.
void* SearchLibrary(Report* report, std::u16string* path) {
  // The search calls back with a path before a load and with an empty text once it is over, which
  // becomes the same Loading and Returned pair that a named library sends.
  vendor::LibrarySearch search =
      vendor::SearchFolder(base::GetProgramFolder(), [report](const std::u16string& loading) {
        if (loading.empty()) {
          report->Returned();
        } else {
          report->Loading(loading);
        }
      });
  std::u16string decorated;
  // Comes before the outcome is judged, as the kNoneQualifies case needs the decorated text;
  // passed-over files are reported even when a library is bound.
  ReportPassedOver(search, report, &decorated);
  const std::u16string marker = base::Widen(vendor::kMarkerExport);
  using Outcome = vendor::LibrarySearch::Outcome;
  switch (search.outcome) {
    case Outcome::kBound: {
      *path = search.path;
      report->Note(base::Format(u"Library: %s", *path));
      report->Add(
          Verdict::kPass, u"load",
          base::Format(u"%s is the library flintmere would bind from %s", *path, search.folder));
      report->Send(Record{RecordKind::kBound, {search.path}});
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
      if (!decorated.empty()) {
        report->Add(
            Verdict::kFail, u"load",
            base::Format(u"no library in %s exports %s; %s", search.folder, marker, decorated),
            kUndecoratedFix);
        break;
      }
      report->Add(Verdict::kFail, u"load",
                  base::Format(u"no library in %s exports %s", search.folder, marker),
                  u"export " + marker + u" from the vendor library");
      break;
  }
  return nullptr;
}

// In the child process: everything that runs the library's code.
int RunLibrary(void* pipe, const std::string& secret, const std::u16string& report_folder,
               const Options& options) {
  Report report(pipe, secret);
  std::u16string path;
  // Both ways leave the path of a loaded library behind, from which the default firmware folder is
  // made: C:\oem\x.dll gives C:\oem\FW.
  void* library = options.library.empty() ? SearchLibrary(&report, &path)
                                          : LoadNamedLibrary(options, &report, &path);
  if (library != nullptr) {
    std::u16string firmware_folder = options.firmware_folder.empty()
                                         ? FolderOf(path) + platform::kPathSeparator + u"FW"
                                         : platform::FullPath(options.firmware_folder.c_str());
    report.Note(base::Format(u"Firmware folder: %s", firmware_folder));
    CheckLibrary(library, firmware_folder, report_folder, &report);
  }
  // Sent even when there was no library to check, so that its absence means the child ended early.
  report.Send(Record{RecordKind::kFinished, {}});
  // Failed checks don't show in the child's exit code; they went to the parent as records and are
  // counted there.
  return kNothingFailed;
}

// The child's command line: the flag, the pipe, the pipe that holds the secret, the report
// folder, then the user's arguments. The secret is taken before the library is loaded.
int RunChild(int argc, char16_t** argv) {
  void* pipe = platform::OpenParentPipe(argv[2]);
  std::string secret;
  const bool have_secret = platform::TakeSecret(argv[3], kSecretBytes, &secret);
  // ParseCommandLine starts at index 1, so the program name is kept and the four internal
  // arguments are dropped: program, flag, pipe, secret pipe, folder, x.dll becomes program, x.dll.
  std::vector<char16_t*> rest = {argv[0]};
  rest.insert(rest.end(), argv + 5, argv + argc);
  Options options;
  if (pipe == nullptr || !have_secret ||
      !ParseCommandLine(static_cast<int>(rest.size()), rest.data(), &options)) {
    // Without both the pipe and the secret, no record of this run can be sent, so the exit code is
    // the only sign.
    return kCommandLineRefused;
  }
  // Set before RunLibrary because merely loading the library runs its code.
  platform::LetFaultsEndTheProcess();
  return RunLibrary(pipe, secret, argv[4], options);
}

// The folder and whatever files the library left in it beside its report.
void RemovePrivateFolder(const std::u16string& folder) {
  // An empty name means there is no folder; going on would build paths that start at the
  // separator, outside any folder of this run.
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

// The local time now, as JUnit's timestamp has it.
std::u16string Timestamp() {
  platform::LocalTime now;
  if (!platform::GetLocalTime(&now)) {
    return std::u16string();
  }
  return base::Format(u"%04u-%02u-%02uT%02u:%02u:%02u", static_cast<unsigned>(now.year),
                      static_cast<unsigned>(now.month), static_cast<unsigned>(now.day),
                      static_cast<unsigned>(now.hour), static_cast<unsigned>(now.minute),
                      static_cast<unsigned>(now.second));
}

}  // namespace

// Parent and child both run this on the user's arguments, so they agree on every option. The first
// fault ends the parsing with its reason in refusal, and the options read before it stay set.
bool ParseCommandLine(int argc, char16_t** argv, Options* options) {
  std::u16string* refusal = &options->refusal;
  // Kept as text beside the parsed number because TakeValue recognises a second --timeout by a
  // value that is no longer empty.
  std::u16string timeout;
  for (int i = 1; i < argc; ++i) {
    const char16_t* argument = argv[i];
    if (IsHelp(argument)) {
      // Parsing goes on after a help request, so -h followed by an unknown option is still
      // refused.
      options->help = true;
    } else if (IsOption(argument, u"fw")) {
      if (!TakeValue(argc, argv, &i, &options->firmware_folder, refusal)) {
        return false;
      }
    } else if (base::EqualsIgnoringAsciiCase(argument, u"--junit")) {
      if (!TakeValue(argc, argv, &i, &options->junit_file, refusal)) {
        return false;
      }
    } else if (base::EqualsIgnoringAsciiCase(argument, u"--timeout")) {
      if (!TakeValue(argc, argv, &i, &timeout, refusal)) {
        return false;
      }
      const std::u16string& seconds = timeout;
      if (!ReadSeconds(seconds, &options->time_limit_seconds)) {
        *refusal = u"--timeout takes whole seconds from 1 to 3600, not " + seconds;
        return false;
      }
    } else if (base::EqualsIgnoringAsciiCase(argument, u"--strict")) {
      options->strict = true;
    } else if (argument[0] == 0) {
      *refusal = u"an argument is empty";
      return false;
    } else if (argument[0] == u'-') {
      *refusal = std::u16string(u"no option is named ") + argument;
      return false;
    } else if (!options->library.empty()) {
      *refusal = u"one library at a time: " + options->library + u" and " + argument;
      return false;
    } else {
      // Takes words beginning with / too, as they may be absolute paths. Empty arguments were
      // refused above, so an empty library later means only that none was named.
      options->library = argument;
    }
  }
  return true;
}

int RunChecker(int argc, char16_t** argv) {
  // Decided before the parent's Report exists, since the child needs one tied to its pipe. Five
  // arguments guarantee argv[2] to argv[4]; with fewer, the flag falls through to
  // ParseCommandLine, which refuses it as an unknown option.
  if (argc >= 5 && std::u16string(argv[1]) == kChildFlag) {
    return RunChild(argc, argv);
  }
  Report report;
  Options options;
  if (!ParseCommandLine(argc, argv, &options)) {
    report.Note(base::Format(u"The command line is refused: %s.", options.refusal));
    report.Note(kUsage);
    return kCommandLineRefused;
  }
  if (options.help) {
    report.Note(kUsage);
    return kNothingFailed;
  }
  report.Note(u"Flintmere vendor library check " FLINTMERE_VERSION);
  report.Note(base::Format(u"Checked against oem_abi.h of OEM_ABI_VERSION %d", OEM_ABI_VERSION));
  // The parent owns this folder, so that it is cleaned up even when the library brings the child
  // down.
  const std::u16string report_folder = platform::CreatePrivateFolder();
  ChildRun run;
  run.flag = kChildFlag;
  run.arguments = {report_folder};
  // The user's arguments follow the report folder, which places them from argv[5] on in the child.
  run.arguments.insert(run.arguments.end(), argv + 1, argv + argc);
  if (!options.library.empty()) {
    run.library = platform::FullPath(options.library.c_str());
  }
  run.folder = base::GetProgramFolder();
  run.time_limit_ms = options.time_limit_seconds * 1000;
  Suite suite;
  suite.timestamp = Timestamp();
  suite.hostname = platform::HostName();
  suite.strict = options.strict;
  // Fills report with what the child found, so the summary and the counts below must come after
  // it.
  suite.library = RunIsolated(run, &report);

  RemovePrivateFolder(report_folder);
  report.Note(report.Summary());
  // Two warnings and no failure give exit code 0, but 1 with --strict.
  const bool failed =
      report.count(Verdict::kFail) > 0 || (options.strict && report.count(Verdict::kWarn) > 0);
  if (options.strict && report.count(Verdict::kWarn) > 0) {
    report.Note(u"--strict: the warnings fail the run.");
  }
  if (!options.junit_file.empty()) {
    std::string library_bytes;
    // A library that is unknown, unreadable or over the size limit just leaves the checksum unset;
    // the JUnit file is still written.
    if (!suite.library.empty() &&
        platform::ReadWholeFile(suite.library.c_str(), kMaxExportFileBytes, &library_bytes) &&
        library_bytes.size() <= kMaxExportFileBytes) {
      suite.checksum = base::Sha256Hex(library_bytes);
    }
    if (!WriteJUnit(platform::FullPath(options.junit_file.c_str()), suite, report)) {
      report.Note(base::Format(u"The JUnit file %s could not be written.", options.junit_file));
      // A results file that can't be written fails the run even when each check passed, so a
      // caller doesn't take a missing file for success.
      return kCheckFailed;
    }
  }
  return failed ? kCheckFailed : kNothingFailed;
}

}  // namespace checker
