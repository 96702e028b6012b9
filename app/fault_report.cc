#include "app/fault_report.h"

#include <atomic>
#include <cstring>
#include <exception>
#include <string>

#include "app/run.h"
#include "app/run_record.h"
#include "base/result_codes.h"
#include "firmware/interruption.h"
#include "platform/crash.h"
#include "platform/interrupt.h"
#include "platform/local_time.h"
#include "platform/log_folder.h"

namespace app {

namespace {

// Two, so that a fault on another thread never reads one half rewritten.
PreparedReport g_reports[2];
std::atomic<PreparedReport*> g_prepared(nullptr);

std::atomic<RunRecord*> g_record(nullptr);
std::atomic<bool> g_reported(false);
std::atomic<bool> g_trailer_written(false);
std::atomic<int32_t> g_end_code(base::UNEXPECTED_ERROR);

bool Copy(const std::string& bytes, char (&out)[kPreparedBytes], size_t* size) {
  if (bytes.size() > sizeof(out)) {
    return false;
  }
  std::memcpy(out, bytes.data(), bytes.size());
  *size = bytes.size();
  return true;
}

bool SameReport(const PreparedReport& a, const PreparedReport& b) {
  return a.console_size == b.console_size && a.log_size == b.log_size && a.time_at == b.time_at &&
         a.console_stream == b.console_stream && a.log_stream == b.log_stream &&
         std::memcmp(a.console, b.console, a.console_size) == 0 &&
         std::memcmp(a.log, b.log, a.log_size) == 0 && a.error_size == b.error_size &&
         a.error_stream == b.error_stream && std::memcmp(a.error, b.error, a.error_size) == 0;
}

void PrepareReport() {
  ui::UserInterface* ui = CurrentUserInterface();
  if (ui == nullptr || g_trailer_written.load()) {
    return;
  }
  PreparedReport* current = g_prepared.load();
  PreparedReport* next = current == &g_reports[0] ? &g_reports[1] : &g_reports[0];
  PreparedReport report = {};
  if (!PrepareReportFor(ui, &report)) {
    return;
  }
  if (current != nullptr && SameReport(*current, report)) {
    return;
  }
  *next = report;
  g_prepared.store(next);
}

// Long enough to write the record of a large run; a heap left locked costs no more.
constexpr unsigned kRecordAfterFaultMs = 5000;

// The record says what the log says: the trailer's code when it was written, else the fault.
// A record that another thread was still writing is left alone: the last one stays.
void FinishRecordAfterFault() {
  RunRecord* record = g_record.load();
  if (record == nullptr || platform::FaultCutOutputShort()) {
    return;
  }
  if (g_trailer_written.load()) {
    record->Finish(g_end_code.load(), RunRecord::End::kNormal, nullptr,
                   firmware::InterruptWasReported());
    return;
  }
  record->Finish(base::UNEXPECTED_ERROR, RunRecord::End::kFault, platform::FaultDescription(),
                 firmware::InterruptWasReported());
  // As at the end of any run, the log tells a record that could not be put in place.
  unsigned long error = 0;
  PreparedReport* report = g_prepared.load();
  if (report != nullptr && record->NotWritten(&error)) {
    std::string line =
        base::EncodeForOutput(base::Format(kRecordNotWrittenFormat, record->path(), error));
    platform::WriteLogFileAtFault(report->log_stream, line.data(), line.size());
  }
}

// The guard's message (with the exception's text), the trailer and the record.
void WriteReport(const char* what) {
  // Once only: the report itself may fault when the heap was left broken.
  if (g_reported.exchange(true) || g_trailer_written.load()) {
    return;
  }
  ui::UserInterface* ui = CurrentUserInterface();
  if (ui == nullptr) {
    return;
  }
  if (what != nullptr) {
    ui::PrintBoth(ui, u"%s (%s)", kUnexpectedErrorMessage, base::Widen(what));
  } else {
    ui::PrintBoth(ui, kUnexpectedErrorMessage);
  }
  PrintTrailer(ui, base::UNEXPECTED_ERROR);
  PrintFaultWhenSilent(ui, what);
  if (RunRecord* record = g_record.load()) {
    FinishRecord(ui, record, base::UNEXPECTED_ERROR, RunRecord::End::kFault,
                 platform::FaultDescription());
  }
}

// Only what a signal handler may call, but for the run record, which is written out of harm's
// way once console and log have their last words.
void OnFault() {
  PreparedReport* report = g_prepared.load();
  if (report == nullptr) {
    WriteReport(nullptr);  // nothing was prepared: no vendor call has been made yet
    return;
  }
  if (g_reported.exchange(true)) {
    return;
  }
  if (g_trailer_written.load()) {
    platform::RunBoundedAfterFault(FinishRecordAfterFault, kRecordAfterFaultMs);
    return;
  }
  platform::LocalTime now;
  if (platform::LocalTimeAtFault(&now)) {
    PutTimeText(now, report->log + report->time_at);
  }
  // The log and the record first: a console that nobody reads can keep the run from ending,
  // but not from its account.
  platform::WriteLogFileAtFault(report->log_stream, report->log, report->log_size);
  platform::RunBoundedAfterFault(FinishRecordAfterFault, kRecordAfterFaultMs);
  platform::RawWrite(report->console_stream, report->console, report->console_size);
  platform::RawWrite(report->error_stream, report->error, report->error_size);
}

[[noreturn]] void OnTerminate() {
  const char* what = nullptr;
  std::exception_ptr error = std::current_exception();
  std::string text;
  if (error) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      text = e.what();
      what = text.c_str();
    } catch (...) {
    }
  }
  ReportFault(what);
  platform::TerminateNow(g_end_code.load());
}

void OnForcedEnd() {
  if (ui::UserInterface* ui = CurrentUserInterface()) {
    ui::PrintLog(ui, u"The run was ended by the system during a flash.\n");
  }
}

}  // namespace

bool PrepareReportFor(ui::UserInterface* ui, PreparedReport* report) {
  std::u16string console;
  if (!ui->silent()) {
    console = std::u16string(kUnexpectedErrorMessage) + kSeparatorLine;
  }
  char16_t unknown_time[kTimeTextChars];
  FormatTimeText(nullptr, unknown_time);
  std::u16string stamp_label = std::u16string(kUnexpectedErrorMessage) + u"Upgrade completed: ";
  std::u16string log = stamp_label + unknown_time + u"\n" +
                       base::Format(u"Exiting with code %d\n", base::UNEXPECTED_ERROR) +
                       kSeparatorLine;
  report->time_at = base::EncodeForOutput(stamp_label).size();
  report->console_stream = platform::StandardOutputStream();
  report->log_stream = platform::LogFileRawStream(ui->log_file());
  report->error_stream = platform::StandardErrorStream();
  return Copy(base::EncodeForOutput(console), report->console, &report->console_size) &&
         Copy(base::EncodeForOutput(log), report->log, &report->log_size) &&
         Copy(SilentFaultBytes(ui), report->error, &report->error_size) &&
         report->time_at + kTimeChars <= report->log_size;
}

void InstallFaultReports() {
  platform::InstallFaultHandlers(OnFault, PrepareReport, base::UNEXPECTED_ERROR);
  platform::SetFoundFaultWriter(WriteReport);
  std::set_terminate(OnTerminate);
}

void ReportFault(const char* what) {
  // Like a fault's handler: this thread alone speaks from now on; a throw inside the report
  // ends the run at once.
  if (!platform::BeginFaultReport()) {
    platform::TerminateNow(g_end_code.load());
  }
  platform::DescribeFault(what != nullptr ? what : "an exception that is not a std::exception");
  WriteReport(what);
}

void ReportFaultsInto(RunRecord* record) {
  g_record.store(record);
}

void NoteTrailer(int32_t code) {
  g_trailer_written.store(true);
  g_end_code.store(code);
  platform::SetFaultExitCode(code);
}

void HoldInterruptsForFlashing() {
  platform::SetForcedEndReport(OnForcedEnd);
  platform::HoldInterrupts();
}

}  // namespace app
