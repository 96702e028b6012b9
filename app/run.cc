#include "app/run.h"

#include <cstring>
#include <memory>

#include "app/fault_report.h"
#include "app/run_record.h"
#include "base/file_locations.h"
#include "firmware/adapters.h"
#include "firmware/interruption.h"
#include "firmware/reports.h"
#include "firmware/update.h"
#include "firmware/versions.h"
#include "platform/console.h"
#include "platform/crash.h"
#include "platform/libraries.h"
#include "platform/log_folder.h"
#include "platform/standard_streams.h"
#include "vendor_library/vendor_text.h"

namespace app {

const char16_t kProductName[] = u"Flintmere for Windows";
const char16_t kProductVersion[] = u"5.0.0";
const char16_t kSeparatorLine[] =
    u"-----------------------------------------------------------------------------\n";
const char16_t kUnexpectedErrorMessage[] =
    u"An unexpected error has occurred.  Firmware update will not be completed.\n";
const char16_t kRecordNotWrittenFormat[] = u"The run record %s could not be written (error %lu).\n";

void FinishRecord(ui::UserInterface* ui, RunRecord* record, int32_t code, RunRecord::End end,
                  const char* fault_text) {
  record->Finish(code, end, fault_text, firmware::InterruptWasReported());
  unsigned long error = 0;
  if (record->NotWritten(&error)) {
    // The last record stays in place; without this line nothing would tell it from this run's.
    ui::PrintLog(ui, kRecordNotWrittenFormat, record->path(), error);
  }
}

namespace {

const char16_t kNotice[] =
    u"Network adapter firmware update. Do not power off or restart while firmware is written.";

// The slot of the one UserInterface. On the usage path it is never destroyed, so that the log
// stays open until the process ends; a static slot keeps it reachable until then.
ui::UserInterface* g_user_interface = nullptr;

// The machine-wide lock, held by a flashing run from before its enumeration until its trailer
// and record are written; after a fault, until the process ends.
platform::RunLock* g_run_lock = nullptr;

const char16_t kNoLibraryMessage[] = u"Error: No vendor library found.  Installation aborting.\n";
const char16_t kStartUpErrorMessage[] = u"Error initializing FW upgrade software.\n";
// The message that start-up failed with, told again on standard error once silent mode is
// known: start-up runs before the command line is read.
const char16_t* g_start_up_failure = nullptr;

// A message that ends the run before its mode: on console and log, and for a silent run, whose
// console shows nothing of it, on standard error.
template <typename... A>
void PrintEndingEarly(ui::UserInterface* ui, const char16_t* format, const A&... args) {
  ui::PrintBoth(ui, format, args...);
  ui::PrintErrorWhenSilent(ui, format, args...);
}

// The guard's message in one line, with the exception's text when there is one.
std::u16string FaultLine(const char* what) {
  std::u16string line(kUnexpectedErrorMessage);
  line.pop_back();  // its line feed
  if (what != nullptr) {
    line += u" (" + base::Widen(what) + u")";
  }
  return line + u"\n";
}

// The paths come from their owners here, so that no mode reads process-wide storage.
int32_t RunMode(ui::UserInterface* ui, vendor::Binding* binding, Mode mode, base::RunFlags flags,
                const firmware::AdapterList& adapters, const char16_t* firmware_directory,
                const char16_t* report_path, RunRecord* record) {
  switch (mode) {
    case Mode::kShowInventory:
      return firmware::ShowInventory(ui, adapters);
    case Mode::kDiscoveryReport:
      return firmware::WriteDiscoveryReport(ui, binding, report_path, firmware_directory,
                                            record->library_outcome());
    case Mode::kUpdateFromReport:
      return firmware::UpdateFromReport(ui, binding, report_path, firmware_directory,
                                        record->library_outcome());
    case Mode::kQl:
    case Mode::kV:
      return 0;
    case Mode::kCheckVersions:
      return firmware::CheckVersions(ui, adapters, record->check_outcome());
    case Mode::kUpdateAdapters:
      break;
  }
  return firmware::UpdateAdapters(ui, binding, flags, adapters, firmware_directory,
                                  firmware::StandardInput(), record->update_outcome());
}

// Names only: the tool never loads the candidates listed after the one it binds, so an author who
// left a second library beside it learns which one was not used.
void LogNotExamined(ui::UserInterface* ui, const vendor::LibrarySearch& search) {
  if (search.not_examined.empty()) {
    return;
  }
  std::u16string names;
  for (const std::u16string& path : search.not_examined) {
    names += (names.empty() ? u"" : u", ") + path.substr(search.folder.size() + 1);
  }
  ui::PrintLog(ui, u"Vendor library: other candidates not examined: %s\n", names);
}

}  // namespace

ui::UserInterface* CurrentUserInterface() {
  return g_user_interface;
}

void PrintFaultWhenSilent(ui::UserInterface* ui, const char* what) {
  ui::PrintErrorWhenSilent(ui, u"%s", FaultLine(what));
}

std::string SilentFaultBytes(const ui::UserInterface* ui) {
  return ui->silent() ? base::EncodeForOutput(FaultLine(nullptr)) : std::string();
}

void PutTimeText(const platform::LocalTime& t, char* out) {
  static const char kDays[] = "SunMonTueWedThuFriSat";
  static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  bool valid = t.weekday >= 0 && t.weekday <= 6 && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
               t.day <= 31 && t.hour >= 0 && t.hour <= 23 && t.minute >= 0 && t.minute <= 59 &&
               t.second >= 0 && t.second <= 60 && t.year >= 0 && t.year <= 9999;
  if (!valid) {
    return;
  }
  auto put_decimal = [](char* at, int value, int digits) {
    for (int i = digits - 1; i >= 0; --i) {
      at[i] = static_cast<char>('0' + value % 10);
      value /= 10;
    }
  };
  std::memcpy(out, kDays + 3 * t.weekday, 3);
  out[3] = ' ';
  std::memcpy(out + 4, kMonths + 3 * (t.month - 1), 3);
  out[7] = ' ';
  put_decimal(out + 8, t.day, 2);
  out[10] = ' ';
  put_decimal(out + 11, t.hour, 2);
  out[13] = ':';
  put_decimal(out + 14, t.minute, 2);
  out[16] = ':';
  put_decimal(out + 17, t.second, 2);
  out[19] = ' ';
  put_decimal(out + 20, t.year, 4);
}

void FormatTimeText(const platform::LocalTime* time, char16_t (&text)[kTimeTextChars]) {
  char shown[kTimeChars + 1] = "??? ??? ?? ??:??:?? ????";
  if (time != nullptr) {
    PutTimeText(*time, shown);
  }
  for (size_t i = 0; i < kTimeChars; ++i) {
    text[i] = static_cast<char16_t>(shown[i]);
  }
  text[kTimeChars] = u'\n';
  text[kTimeChars + 1] = 0;
}

bool StartUp(ui::UserInterface** slot, vendor::Binding* binding, int argc, char16_t** argv,
             RunRecord* record) {
  try {
    platform::SetTitle(kProductName);
    const char16_t* log_path = base::GetLogFilePath(argv[0]);
    record->SetLogPath(log_path);
    *slot = new ui::UserInterface(log_path, kConsoleColumns, kConsoleRows);
    PrintBanner(*slot, argc, argv);
    vendor::LibrarySearch search;
    int32_t found = binding->Find(&search);
    LogLibrarySearch(*slot, search);
    record->SetLibrarySearch(search);
    if (found != 0) {
      g_start_up_failure = kNoLibraryMessage;
      ui::PrintBoth(*slot, g_start_up_failure);
      return false;
    }
    binding->Initialize();
    return true;
  } catch (...) {
    record->SetStartUpFailed();
    if (*slot != nullptr) {
      g_start_up_failure = kStartUpErrorMessage;
      ui::PrintBoth(*slot, g_start_up_failure);
    }
    return false;
  }
}

void PrintBanner(ui::UserInterface* ui, int argc, char16_t** argv) {
  ui::PrintBoth(ui, kSeparatorLine);
  ui::PrintBoth(ui, u"%s (%s)\n", kProductName, kProductVersion);
  ui::PrintBoth(ui, u"%s\n", kNotice);
  ui::PrintBoth(ui, kSeparatorLine);
  LogCommandLine(ui, argc, argv);
  LogTimeStamp(ui, u"Upgrade began");
}

void LogLibrarySearch(ui::UserInterface* ui, const vendor::LibrarySearch& search) {
  using Outcome = vendor::LibrarySearch::Outcome;
  switch (search.outcome) {
    case Outcome::kBound:
      ui::PrintLog(ui, u"Vendor library: %s\n", search.path);
      LogNotExamined(ui, search);
      return;
    case Outcome::kNoFolder:
      ui::PrintLog(ui,
                   u"Vendor library: the program's own folder is not known; no library was"
                   u" looked for\n");
      return;
    case Outcome::kNoCandidate:
      ui::PrintLog(ui, u"Vendor library: no file ending in %s in %s\n", platform::kLibrarySuffix,
                   search.folder);
      return;
    case Outcome::kNoneQualifies:
      break;
  }
  for (const vendor::PassedOver& candidate : search.passed_over) {
    if (candidate.loaded) {
      ui::PrintLog(ui, u"Vendor library candidate %s does not export %s\n", candidate.path,
                   base::Widen(vendor::kMarkerExport));
    } else {
      ui::PrintLog(ui, u"Vendor library candidate %s could not be loaded (error %lu)\n",
                   candidate.path, candidate.error);
    }
  }
}

void LogCommandLine(ui::UserInterface* ui, int argc, char16_t** argv) {
  ui::PrintLog(ui, u"Command line supplied:\n\t");
  for (int i = 0; i < argc; ++i) {
    ui::PrintLog(ui, u"%s ", static_cast<const char16_t*>(argv[i]));
  }
  ui::PrintLog(ui, u"\n");
}

void LogTimeStamp(ui::UserInterface* ui, const char16_t* label) {
  platform::LocalTime now;
  char16_t text[kTimeTextChars];
  FormatTimeText(platform::GetLocalTime(&now) ? &now : nullptr, text);
  ui::PrintLog(ui, u"%s: %s\n", label, static_cast<const char16_t*>(text));
}

int32_t DispatchMode(ui::UserInterface* ui, vendor::Binding* binding, const CommandLine& line,
                     RunRecord* record) {
  if (WritesFirmware(line.mode)) {
    // Held from before the lock: a flashing run that does not get it still ends with its whole
    // account (trailer and record), an interrupt in its last call notwithstanding.
    HoldInterruptsForFlashing();
    bool held = false;
    unsigned long error = 0;
    const char16_t* lock_path = base::GetRunLockPath();
    g_run_lock = platform::TakeRunLock(lock_path, &held, &error);
    record->SetRunLock(g_run_lock != nullptr, held, error);
    if (held) {
      PrintEndingEarly(
          ui, u"Another firmware update is running on this machine.  Nothing was flashed.\n");
      return base::ANOTHER_RUN_IN_PROGRESS;
    }
    if (g_run_lock == nullptr) {
      // Without the lock no run can know that it is alone: it must not flash either.
      PrintEndingEarly(ui,
                       u"The run lock %s could not be taken (error %lu).  Nothing was flashed.\n",
                       lock_path, error);
      return base::ANOTHER_RUN_IN_PROGRESS;
    }
  }
  // Shared with the record, which keeps them until it has written them.
  auto adapters = std::make_shared<firmware::AdapterList>();
  const char16_t* firmware_directory = base::GetFirmwareDirectory();
  int32_t code = firmware::EnumerateAdapters(ui, binding, firmware_directory, adapters.get());
  if (code != 0) {
    ui::PrintConsole(ui, u"Failed to get NIC information! Aborting installation.\n");
    ui::PrintLog(ui, u"Attempt to get NIC information failed with code %d\n", code);
    ui::PrintErrorWhenSilent(ui, u"Attempt to get NIC information failed with code %d\n", code);
    std::u16string text = base::Format(u"%s", vendor::TextForCode(binding, code));
    ui::PrintLog(ui, u"Vendor code %d: %s\n", code, text);
    record->SetEnumerationFailure(code, text);
  } else {
    record->SetAdapters(adapters);
    code = RunGuarded(ui, [&] {
      return RunMode(ui, binding, line.mode, line.flags, *adapters, firmware_directory,
                     line.report_path.c_str(), record);
    });
  }
  record->WriteAdapters();
  return code;
}

void PrintTrailer(ui::UserInterface* ui, int32_t code) {
  // One piece: a fault on another thread comes before the trailer or after all of it.
  platform::OutputSection section;
  NoteTrailer(code);
  LogTimeStamp(ui, u"Upgrade completed");
  ui::PrintLog(ui, u"Exiting with code %d\n", code);
  ui::PrintBoth(ui, kSeparatorLine);
}

void ReleaseFlashLock() {
  platform::ReleaseRunLock(g_run_lock);
  g_run_lock = nullptr;
}

void ShutDown(ui::UserInterface** slot, vendor::Binding* binding, int32_t code, RunRecord* record) {
  binding->Uninitialize();
  PrintTrailer(*slot, code);
  FinishRecord(*slot, record, code, RunRecord::End::kNormal, nullptr);
  // Only once the run's account is complete may the next flashing run begin its own.
  ReleaseFlashLock();
  delete *slot;
  *slot = nullptr;
}

namespace {

int32_t Run(int argc, char16_t** argv, vendor::Binding* binding, RunRecord* record) {
  record->Begin(argc, argv);
  bool started = StartUp(&g_user_interface, binding, argc, argv, record);
  if (g_user_interface == nullptr) {
    // Out of memory before any output channel existed: say so plainly and stop.
    static const char kMessage[] = "Flintmere: not enough memory to start.\r\n";
    platform::WriteStandardOutput(kMessage, sizeof(kMessage) - 1);
    return base::VENDOR_NOT_AVAILABLE;
  }
  ui::UserInterface* ui = g_user_interface;

  CommandLine line = ParseCommandLine(argc, argv);
  bool valid = line.accepted && CheckArgumentCombinations(&line);
  ui->SetSilent((line.flags & base::OPT_SILENT) != 0);
  record->SetCommandLine(line);
  if (!valid) {
    PrintUsage(ui, argv[0]);
    // A typo in a deployment script must not read as success; only a help request is one.
    int32_t code = line.help() ? 0 : base::INVALID_COMMAND_LINE;
    if (!line.help()) {
      ui::PrintErrorWhenSilent(ui, u"%s\n", RefusalText(line, record->command_line()));
    }
    // No trailer on this path, but a record: a script must never read the last run's as its own.
    record->SetUsage(line);
    FinishRecord(ui, record, code, RunRecord::End::kUsage, nullptr);
    return code;
  }
  if (!started && g_start_up_failure != nullptr) {
    ui::PrintErrorWhenSilent(ui, g_start_up_failure);
  }

  // A start-up that failed must never read as success to a deployment script.
  int32_t code = started ? DispatchMode(ui, binding, line, record) : base::VENDOR_NOT_AVAILABLE;
  ShutDown(&g_user_interface, binding, code, record);
  return code;
}

}  // namespace

int32_t RunProgram(int argc, char16_t** argv, vendor::Binding* binding) {
  RunRecord record;
  ReportFaultsInto(&record);
  int32_t code = Run(argc, argv, binding, &record);
  // A fault after this (the library's unload) has nothing more to record.
  ReportFaultsInto(nullptr);
  platform::StopIfFaultElsewhere();
  return code;
}

}  // namespace app
