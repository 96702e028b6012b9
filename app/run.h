// The frame of one run: start-up, banner, mode dispatch under the exception guard, trailer and
// shutdown, and the exit code. The frame is handed the vendor::Binding that the run calls the
// library through, and hands it on to every firmware operation; the command line reaches the
// dispatch as a CommandLine value, with the one Mode that runs.
#ifndef FLINTMERE_APP_RUN_H_
#define FLINTMERE_APP_RUN_H_

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "app/command_line.h"
#include "app/run_record.h"
#include "base/result_codes.h"
#include "platform/local_time.h"
#include "ui/user_interface.h"
#include "vendor_library/library_search.h"
#include "vendor_library/oem_abi.h"
#include "vendor_library/vendor_binding.h"

namespace app {

constexpr int kConsoleColumns = 121;
constexpr int kConsoleRows = 65;
extern const char16_t kProductName[];
extern const char16_t kProductVersion[];
extern const char16_t kSeparatorLine[];
extern const char16_t kUnexpectedErrorMessage[];
// The log's line after the trailer when the run's record could not be put in place: its path and
// the error number.
extern const char16_t kRecordNotWrittenFormat[];

// The record's end (`fault_text` null but after a fault), and the log's line after the last when
// it could not be put in place.
void FinishRecord(ui::UserInterface* ui, RunRecord* record, int32_t code, RunRecord::End end,
                  const char* fault_text);

// The whole run; the result is the process exit code. The run's record is made here and handed
// to what writes into it; the fault report finishes it too until the run returns. A fault
// reported on another thread meanwhile ends the process with its own code instead.
int32_t RunProgram(int argc, char16_t** argv, vendor::Binding* binding);

// The run's one UserInterface, or null before it exists and after shutdown.
ui::UserInterface* CurrentUserInterface();

// A silent run that a fault ends says so on standard error, in one line: the guard's message,
// with the exception's text when there is one (`what`, or null).
void PrintFaultWhenSilent(ui::UserInterface* ui, const char* what);
// The same line's bytes, without an exception's text, for a fault's report prepared before a
// vendor call; empty unless `ui` is silent.
std::string SilentFaultBytes(const ui::UserInterface* ui);

bool StartUp(ui::UserInterface** slot, vendor::Binding* binding, int argc, char16_t** argv,
             RunRecord* record);
void PrintBanner(ui::UserInterface* ui, int argc, char16_t** argv);
// Log-only: the library bound, or each candidate passed over and why.
void LogLibrarySearch(ui::UserInterface* ui, const vendor::LibrarySearch& search);
void LogCommandLine(ui::UserInterface* ui, int argc, char16_t** argv);
void LogTimeStamp(ui::UserInterface* ui, const char16_t* label);
// Enumerates the adapters and runs the command line's mode. In a mode that writes firmware it
// takes the machine-wide lock first; when another run holds it, says so and gives
// ANOTHER_RUN_IN_PROGRESS without enumerating.
int32_t DispatchMode(ui::UserInterface* ui, vendor::Binding* binding, const CommandLine& line,
                     RunRecord* record);
void PrintTrailer(ui::UserInterface* ui, int32_t code);
void ShutDown(ui::UserInterface** slot, vendor::Binding* binding, int32_t code, RunRecord* record);
// Lets go of the machine-wide lock that DispatchMode took for a flashing mode, if it did.
// ShutDown calls it; so does a harness that runs DispatchMode without ShutDown.
void ReleaseFlashLock();

constexpr size_t kTimeTextChars = 64;
// "Fri Dec 04 09:05:07 2026\n": 24 characters and a line feed. Question marks in the same
// shape when the local time cannot be had.
void FormatTimeText(const platform::LocalTime* time, char16_t (&text)[kTimeTextChars]);
// The same 24 characters, without the line feed, into `out`; without allocating, so that a fault
// report may use it. Nothing is written when `time` is out of range.
constexpr size_t kTimeChars = 24;
void PutTimeText(const platform::LocalTime& time, char* out);

// Runs a mode under the exception guard: an escaping exception is reported and gives
// UNEXPECTED_ERROR.
template <typename Body>
int32_t RunGuarded(ui::UserInterface* ui, Body body) {
  try {
    return body();
  } catch (const std::exception& error) {
    ui::PrintBoth(ui, u"%s (%s)", kUnexpectedErrorMessage, base::Widen(error.what()));
    PrintFaultWhenSilent(ui, error.what());
  } catch (...) {
    ui::PrintBoth(ui, kUnexpectedErrorMessage);
    PrintFaultWhenSilent(ui, nullptr);
  }
  return base::UNEXPECTED_ERROR;
}

}  // namespace app

#endif  // FLINTMERE_APP_RUN_H_
