#include "app/fault_report.h"

#include <atomic>
#include <exception>
#include <string>

#include "app/run.h"
#include "app/run_record.h"
#include "base/result_codes.h"
#include "firmware/interruption.h"
#include "platform/crash.h"
#include "platform/interrupt.h"

namespace app {

namespace {

std::atomic<bool> g_reported(false);

void OnFault() {
  ReportFault(nullptr);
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
  platform::TerminateNow(base::UNEXPECTED_ERROR);
}

void OnForcedEnd() {
  if (ui::UserInterface* ui = CurrentUserInterface()) {
    ui::PrintLog(ui, u"The run was ended by the system during a flash.\n");
  }
}

}  // namespace

void InstallFaultReports() {
  platform::InstallFaultHandlers(OnFault, base::UNEXPECTED_ERROR);
  std::set_terminate(OnTerminate);
}

void ReportFault(const char* what) {
  // Once only: the report itself may fault when the heap was left broken.
  if (g_reported.exchange(true)) {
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
  CurrentRunRecord()->Finish(base::UNEXPECTED_ERROR, RunRecord::End::kFault, what,
                             firmware::InterruptWasReported());
}

void HoldInterruptsForFlashing() {
  platform::SetForcedEndReport(OnForcedEnd);
  platform::HoldInterrupts();
}

}  // namespace app
