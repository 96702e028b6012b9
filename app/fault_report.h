// The run's last words when it cannot end through its frame: a fault or an uncaught exception
// (often inside the vendor library), or an end that the system forces during a flash.
#ifndef FLINTMERE_APP_FAULT_REPORT_H_
#define FLINTMERE_APP_FAULT_REPORT_H_

#include <cstddef>
#include <cstdint>

#include "base/run_flags.h"
#include "platform/crash.h"
#include "ui/user_interface.h"

namespace app {

constexpr size_t kPreparedBytes = 1024;

// What a fault writes, prepared before each call into the vendor library, when the heap and
// the C runtime's streams may already be broken: the guard's message and the trailer, as
// ReportFault writes them through `ui`, with the log's time left to fill in at `time_at`.
struct PreparedReport {
  char console[kPreparedBytes];  // empty in silent mode
  size_t console_size;
  char log[kPreparedBytes];
  size_t log_size;
  size_t time_at;  // where the log's time stamp begins
  platform::RawStream console_stream;
  platform::RawStream log_stream;
  char error[kPreparedBytes];  // silent mode only: the line on standard error (SilentFaultBytes)
  size_t error_size;
  platform::RawStream error_stream;
};
// False when the words do not fit, and nothing could then be written at a fault.
bool PrepareReportFor(ui::UserInterface* ui, PreparedReport* report);

// Called once by the entry point, before the run. A fault, an uncaught exception, or a process
// exit during a vendor call then gives the guard's message on console and log, the trailer, and
// UNEXPECTED_ERROR, without a further call into the vendor library. A fault's report is
// prepared before each vendor call and written without the heap or the C runtime's streams.
void InstallFaultReports();

class RunRecord;

// The record that a fault's report finishes, or null for none (before the run's record exists,
// and once it is gone).
void ReportFaultsInto(RunRecord* record);

// The guard's report and the trailer, as RunGuarded and ShutDown write them; `what` is the
// exception's text, or null. Nothing when no UserInterface exists.
void ReportFault(const char* what);

// Called as the trailer is written: from then on a fault, an uncaught exception, or a crash of
// the library at its unload ends the process with `code` and writes nothing more.
void NoteTrailer(int32_t code);

// Called before the adapters are enumerated in a mode that writes firmware: from then on an
// interrupt is held until the flash in progress has ended, and an end that the system forces
// during a flash is logged.
void HoldInterruptsForFlashing();

}  // namespace app

#endif  // FLINTMERE_APP_FAULT_REPORT_H_
