// platform/crash.h for Windows. Only Windows-specific code belongs in this file.
#include <windows.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/crash.h"
#include "platform/crash_internal.h"
#include "platform/support-win32.h"

namespace platform {

namespace {

HANDLE g_fault_event = nullptr;
HANDLE g_reporter_thread = nullptr;

// A stack overflow leaves the faulting thread a page or two: the report runs on this thread,
// which waits for a fault from the start.
DWORD WINAPI ReporterMain(void*) {
  WaitForSingleObject(g_fault_event, INFINITE);
  // A fault in the report itself now ends the run at once.
  fault::HandOverReport(fault::CurrentThread());
  fault::RunReportNow();
  TerminateNow(fault::Code());
}

bool ReporterRuns() {
  return g_reporter_thread != nullptr && WaitForSingleObject(g_reporter_thread, 0) == WAIT_TIMEOUT;
}

// "EXCEPTION_ACCESS_VIOLATION (0xc0000005)", without the heap.
void ExceptionKind(DWORD code, char (&out)[64]) {
  const char* name = "exception";
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
      name = "EXCEPTION_ACCESS_VIOLATION";
      break;
    case EXCEPTION_STACK_OVERFLOW:
      name = "EXCEPTION_STACK_OVERFLOW";
      break;
    case EXCEPTION_ILLEGAL_INSTRUCTION:
      name = "EXCEPTION_ILLEGAL_INSTRUCTION";
      break;
    case EXCEPTION_PRIV_INSTRUCTION:
      name = "EXCEPTION_PRIV_INSTRUCTION";
      break;
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
      name = "EXCEPTION_INT_DIVIDE_BY_ZERO";
      break;
    case EXCEPTION_INT_OVERFLOW:
      name = "EXCEPTION_INT_OVERFLOW";
      break;
    case EXCEPTION_IN_PAGE_ERROR:
      name = "EXCEPTION_IN_PAGE_ERROR";
      break;
    case EXCEPTION_DATATYPE_MISALIGNMENT:
      name = "EXCEPTION_DATATYPE_MISALIGNMENT";
      break;
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
      name = "EXCEPTION_ARRAY_BOUNDS_EXCEEDED";
      break;
    case EXCEPTION_BREAKPOINT:
      name = "EXCEPTION_BREAKPOINT";
      break;
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
      name = "EXCEPTION_FLT_DIVIDE_BY_ZERO";
      break;
    case EXCEPTION_FLT_INVALID_OPERATION:
      name = "EXCEPTION_FLT_INVALID_OPERATION";
      break;
    case EXCEPTION_FLT_OVERFLOW:
      name = "EXCEPTION_FLT_OVERFLOW";
      break;
    case EXCEPTION_NONCONTINUABLE_EXCEPTION:
      name = "EXCEPTION_NONCONTINUABLE_EXCEPTION";
      break;
    case 0xE06D7363:
      name = "C++ exception";  // thrown with Microsoft's runtime, caught by none
      break;
    default:
      break;
  }
  static const char kDigits[] = "0123456789abcdef";
  size_t at = 0;
  while (*name != 0 && at < sizeof(out) - 14) {
    out[at++] = *name++;
  }
  const char kOpen[] = " (0x";
  for (const char* c = kOpen; *c != 0; ++c) {
    out[at++] = *c;
  }
  for (int shift = 28; shift >= 0; shift -= 4) {
    out[at++] = kDigits[(code >> shift) & 0xF];
  }
  out[at++] = ')';
  out[at] = 0;
}

LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS* pointers) {
  static char kind[64];
  DWORD code = pointers != nullptr && pointers->ExceptionRecord != nullptr
                   ? pointers->ExceptionRecord->ExceptionCode
                   : 0;
  // Only the first fault's kind is kept: a later one on another thread waits, and one in the
  // report ends the run at once, both before the text is read.
  if (fault::Reporter() == 0) {
    ExceptionKind(code, kind);
  }
  fault::ReportAndEnd(kind);
}

// abort() in any C runtime. A C++ exception thrown inside a vendor library cannot unwind
// through the program's frames: that library's runtime calls std::terminate, which ends here.
void __cdecl OnAbort(int) {
  fault::ReportAndEnd("abort()");
}

using SignalHandler = void(__cdecl*)(int);
using SignalFunction = SignalHandler(__cdecl*)(int, SignalHandler);
using AbortBehaviorFunction = unsigned int(__cdecl*)(unsigned int, unsigned int);
using ExitHandler = void(__cdecl*)();
using AtExitFunction = int(__cdecl*)(ExitHandler);
using EnumModulesFunction = BOOL(WINAPI*)(HANDLE, HMODULE*, DWORD, DWORD*);
using StackGuaranteeFunction = BOOL(WINAPI*)(ULONG*);

// exit() in any C runtime, during a vendor call: the run was cut short. (The TLS callback below
// sees every ExitProcess on Windows; Wine does not call it for the program itself.)
// Any other exit waits while another thread reports: ExitProcess would end the reporter first.
void __cdecl OnRuntimeExit() {
  if (fault::CallsInProgress() > 0 && fault::Installed()) {
    fault::NoteEndingByExit();
    fault::ReportAndEnd("exit()");
  }
  StopIfFaultElsewhere();
}

// A runtime's exit handlers run in the order opposite to their registration: registered anew
// before every call, this one runs before every handler registered until then, the destructors
// of the statics that the record's writer needs among them. An entry more per call, a few bytes
// each: a run makes few calls but for its flashes.
void HandleExitIn(HMODULE runtime) {
  AtExitFunction at_exit = ExportOf<AtExitFunction>(runtime, "_crt_atexit");
  if (at_exit == nullptr) {
    at_exit = ExportOf<AtExitFunction>(runtime, "atexit");
  }
  if (at_exit != nullptr) {
    at_exit(OnRuntimeExit);
  }
}

// Each C runtime keeps its own SIGABRT handler, and a library built against another one than
// the program's aborts through that one. Every loaded module that exports both signal and abort
// is taken for a C runtime; where it can, its abort is told not to report the fault itself
// (which ends in a fast fail that nothing in the process sees). Before a call, its exit() is
// watched too.
void HandleEveryRuntime(bool before_call) {
  static EnumModulesFunction enumerate =
      ExportOf<EnumModulesFunction>(GetModuleHandleW(L"kernel32.dll"), "K32EnumProcessModules");
  HMODULE modules[512];
  DWORD needed = 0;
  DWORD count = 0;
  if (enumerate != nullptr && enumerate(GetCurrentProcess(), modules, sizeof(modules), &needed)) {
    count = (needed < sizeof(modules) ? needed : sizeof(modules)) / sizeof(HMODULE);
  }
  for (DWORD i = 0; i < count; ++i) {
    SignalFunction set_signal = ExportOf<SignalFunction>(modules[i], "signal");
    if (set_signal == nullptr || GetProcAddress(modules[i], "abort") == nullptr) {
      continue;
    }
    if (AbortBehaviorFunction behavior =
            ExportOf<AbortBehaviorFunction>(modules[i], "_set_abort_behavior")) {
      behavior(0, _WRITE_ABORT_MSG | _CALL_REPORTFAULT);
    }
    set_signal(SIGABRT, OnAbort);
    if (before_call) {
      HandleExitIn(modules[i]);
    }
  }
  std::signal(SIGABRT, OnAbort);
}

// Stack that stays usable after an overflow, for the filter's hand-over to the reporter.
void ReserveHandlerStack() {
  static StackGuaranteeFunction guarantee = ExportOf<StackGuaranteeFunction>(
      GetModuleHandleW(L"kernel32.dll"), "SetThreadStackGuarantee");
  ULONG size = 32 * 1024;
  if (guarantee != nullptr) {
    guarantee(&size);
  }
}

// Called by the loader for this program: at every thread's start, and on every process exit,
// ExitProcess called by whom it may be, before any library is told of the exit.
void NTAPI OnTlsEvent(void*, DWORD reason, void*) {
  if (reason == DLL_THREAD_ATTACH) {
    ReserveHandlerStack();
  } else if (reason == DLL_PROCESS_DETACH && fault::CallsInProgress() > 0 && fault::Installed()) {
    fault::NoteEndingByExit();
    fault::ReportAndEnd("ExitProcess()");
  }
}

}  // namespace

void NameFault(unsigned long code, char (&name)[64]) {
  ExceptionKind(static_cast<DWORD>(code), name);
}

void InstallFaultHandlers(FaultReport report, FaultPreparation prepare, int code) {
  fault::Install(report, prepare, code);
  ReserveHandlerStack();
  g_fault_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (g_fault_event != nullptr) {
    g_reporter_thread = CreateThread(nullptr, 256 * 1024, ReporterMain, nullptr, 0, nullptr);
  }
  SetUnhandledExceptionFilter(OnUnhandledException);
  HandleEveryRuntime(false);
}

namespace {

RawStream StandardStream(DWORD which) {
  HANDLE handle = GetStdHandle(which);
  return handle == nullptr ? kNoRawStream : reinterpret_cast<RawStream>(handle);
}

}  // namespace

RawStream StandardOutputStream() {
  return StandardStream(STD_OUTPUT_HANDLE);
}

RawStream StandardErrorStream() {
  return StandardStream(STD_ERROR_HANDLE);
}

void RawWrite(RawStream stream, const char* bytes, size_t count) {
  if (stream == kNoRawStream) {
    return;
  }
  WriteAll(reinterpret_cast<HANDLE>(stream), bytes, count);
}

namespace {

void (*g_after_fault)() = nullptr;

DWORD WINAPI AfterFault(void*) {
  // This thread writes on the reporter's behalf, which waits for it.
  fault::HandOverReport(fault::CurrentThread());
  g_after_fault();
  return 0;
}

}  // namespace

void RunBoundedAfterFault(void (*work)(), unsigned timeout_ms) {
  if (fault::EndingByExit()) {
    work();
    return;
  }
  g_after_fault = work;
  HANDLE thread = CreateThread(nullptr, 0, AfterFault, nullptr, 0, nullptr);
  if (thread == nullptr) {
    return;
  }
  WaitForSingleObject(thread, timeout_ms);
  CloseHandle(thread);
}

namespace fault {

// An exit holds the C runtime's exit lock on this thread: the report must run here. Otherwise it
// runs on the reporter, which ends the process.
void RunReport() {
  if (!EndingByExit() && ReporterRuns()) {
    SetEvent(g_fault_event);
    WaitForSingleObject(g_reporter_thread, INFINITE);
  }
  RunReportNow();
}

long CurrentThread() {
  return static_cast<long>(GetCurrentThreadId());
}

void SetUpForCall() {
  HandleEveryRuntime(true);
}

void PutHandlersBack() {
  SetUnhandledExceptionFilter(OnUnhandledException);
  HandleEveryRuntime(false);
}

void PauseBriefly() {
  Sleep(1);
}

void WaitForTheEnd() {
  for (;;) {
    Sleep(INFINITE);
  }
}

}  // namespace fault

void TerminateNow(int code) {
  // TerminateProcess, not ExitProcess: no library's DllMain runs after a fault inside it.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
  ExitProcess(static_cast<UINT>(code));  // not reached
}

}  // namespace platform

// The program's TLS callback; _tls_used, the directory that names it, comes with the C runtime's
// start-up code.
extern "C" {
extern const IMAGE_TLS_DIRECTORY _tls_used;
__attribute__((section(".CRT$XLF"), used)) const PIMAGE_TLS_CALLBACK flintmere_tls_callback =
    platform::OnTlsEvent;
}
