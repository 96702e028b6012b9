// platform/interrupt.h for Windows. Only Windows-specific code belongs in this file.
#include <windows.h>

#include "platform/interrupt.h"
#include "platform/interrupt_internal.h"
#include "platform/support-win32.h"

namespace platform {

namespace {

// Records console interrupts for the program to poll, and reports an end it cannot hold off during
// a firmware write. The system runs OnConsoleControl on a thread of its own, so flags and an event
// carry the news across.
volatile LONG g_interrupted = 0;
volatile LONG g_writing = 0;
ForcedEndReport g_forced_end_report = nullptr;
HANDLE g_interrupt_event = nullptr;

BOOL OnConsoleControl(DWORD event) {
  switch (ClassifyConsoleControl(event, g_writing != 0)) {
    case CONTROL_HOLD:
      InterlockedExchange(&g_interrupted, 1);
      if (g_interrupt_event != nullptr) {
        SetEvent(g_interrupt_event);
      }
      return TRUE;
    case CONTROL_REPORT_FORCED_END:
      if (g_forced_end_report != nullptr) {
        g_forced_end_report();
      }
      return TRUE;  // the system ends the process when the handler returns
    case CONTROL_PASS_ON:
      break;
  }
  return FALSE;
}

// Handlers are called last added first. To come first again without a moment in which none of
// the tool's is registered, the hold adds one of these two and then removes the other.
BOOL WINAPI OnConsoleControlA(DWORD event) {
  return OnConsoleControl(event);
}

BOOL WINAPI OnConsoleControlB(DWORD event) {
  return OnConsoleControl(event);
}

PHANDLER_ROUTINE g_registered = nullptr;

}  // namespace

ControlAction ClassifyConsoleControl(unsigned long event, bool writing_firmware) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      return CONTROL_HOLD;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      return writing_firmware ? CONTROL_REPORT_FORCED_END : CONTROL_PASS_ON;
    default:
      return CONTROL_PASS_ON;
  }
}

bool WaitForInterrupt(unsigned long milliseconds) {
  if (g_interrupted != 0) {
    return true;
  }
  if (g_interrupt_event == nullptr) {
    return false;
  }
  // The flag decides, not the wait's result: a timeout simply gives false.
  WaitForSingleObject(g_interrupt_event, milliseconds);
  return g_interrupted != 0;
}

void HoldInterrupts() {
  if (g_interrupt_event == nullptr) {
    g_interrupt_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  }
  if (g_registered == nullptr && SetConsoleCtrlHandler(OnConsoleControlA, TRUE)) {
    g_registered = OnConsoleControlA;
  }
}

void PutInterruptHoldBack() {
  if (g_registered == nullptr) {
    return;
  }
  PHANDLER_ROUTINE next = g_registered == OnConsoleControlA ? OnConsoleControlB : OnConsoleControlA;
  if (SetConsoleCtrlHandler(next, TRUE)) {
    SetConsoleCtrlHandler(g_registered, FALSE);
    g_registered = next;
  }
}

bool InterruptRequested() {
  return g_interrupted != 0;
}

void SetForcedEndReport(ForcedEndReport report) {
  g_forced_end_report = report;
}

void SetWritingFirmware(bool writing) {
  InterlockedExchange(&g_writing, writing ? 1 : 0);
}

}  // namespace platform
