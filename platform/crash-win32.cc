// platform/crash.h for Windows. Only Windows-specific code belongs in this file.
#include <windows.h>

#include <csignal>

#include "platform/crash.h"

namespace platform {

namespace {

FaultReport g_report = nullptr;
int g_code = 0;
volatile LONG g_reporting = 0;

[[noreturn]] void ReportAndEnd() {
  if (InterlockedExchange(&g_reporting, 1) == 0 && g_report != nullptr) {
    g_report();
  }
  TerminateNow(g_code);
}

LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS*) {
  ReportAndEnd();
}

// A C++ exception thrown inside a vendor library cannot unwind through the program's frames:
// that library's runtime calls std::terminate, which ends in abort() here.
void OnAbort(int) {
  ReportAndEnd();
}

}  // namespace

void InstallFaultHandlers(FaultReport report, int code) {
  g_report = report;
  g_code = code;
  SetUnhandledExceptionFilter(OnUnhandledException);
  std::signal(SIGABRT, OnAbort);
}

void TerminateNow(int code) {
  // TerminateProcess, not ExitProcess: no library's DllMain runs after a fault inside it.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
  ExitProcess(static_cast<UINT>(code));  // not reached
}

}  // namespace platform
