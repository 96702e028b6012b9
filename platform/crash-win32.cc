// platform/crash.h for Windows. Only Windows-specific code belongs in this file.
#include <windows.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/crash.h"
#include "platform/files_win32.h"
#include "platform/local_time.h"

namespace platform {

namespace {

FaultReport g_report = nullptr;
FaultPreparation g_prepare = nullptr;
volatile LONG g_code = 0;
volatile LONG g_owner = 0;  // the thread that reports, once one does
volatile LONG g_vendor_calls = 0;
HANDLE g_fault_event = nullptr;
HANDLE g_reporter = nullptr;

[[noreturn]] void Report() {
  if (g_report != nullptr) {
    g_report();
  }
  TerminateNow(static_cast<int>(g_code));
}

// A stack overflow leaves the faulting thread a page or two: the report runs on this thread,
// which waits for a fault from the start.
DWORD WINAPI ReporterMain(void*) {
  WaitForSingleObject(g_fault_event, INFINITE);
  // A fault in the report itself now ends the run at once.
  InterlockedExchange(&g_owner, static_cast<LONG>(GetCurrentThreadId()));
  Report();
}

bool ReporterRuns() {
  return g_reporter != nullptr && WaitForSingleObject(g_reporter, 0) == WAIT_TIMEOUT;
}

// The first caller has the report made and the process ended; the reporting thread again (its
// report faulted) ends it at once; any other thread waits for the end. During a process exit
// the reporter is gone, and the report runs here.
// An exit taken over: the heap and the C runtime are whole, and the runtime's own locks are this
// thread's, so what follows the report runs here.
bool g_ending_by_exit = false;

[[noreturn]] void ReportAndEnd() {
  LONG self = static_cast<LONG>(GetCurrentThreadId());
  LONG owner = InterlockedCompareExchange(&g_owner, self, 0);
  if (owner == self) {
    TerminateNow(static_cast<int>(g_code));
  }
  if (owner != 0) {
    Sleep(INFINITE);
  }
  // An exit holds the C runtime's exit lock on this thread: the report must run here.
  if (!g_ending_by_exit && ReporterRuns()) {
    SetEvent(g_fault_event);
    WaitForSingleObject(g_reporter, INFINITE);
  }
  Report();
}

LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS*) {
  ReportAndEnd();
}

// abort() in any C runtime. A C++ exception thrown inside a vendor library cannot unwind
// through the program's frames: that library's runtime calls std::terminate, which ends here.
void __cdecl OnAbort(int) {
  ReportAndEnd();
}

using SignalHandler = void(__cdecl*)(int);
using SignalFunction = SignalHandler(__cdecl*)(int, SignalHandler);
using AbortBehaviorFunction = unsigned int(__cdecl*)(unsigned int, unsigned int);
using ExitHandler = void(__cdecl*)();
using AtExitFunction = int(__cdecl*)(ExitHandler);
using EnumModulesFunction = BOOL(WINAPI*)(HANDLE, HMODULE*, DWORD, DWORD*);
using StackGuaranteeFunction = BOOL(WINAPI*)(ULONG*);

template <typename Fn>
Fn Export(HMODULE module, const char* name) {
  FARPROC address = GetProcAddress(module, name);
  Fn function = nullptr;
  static_assert(sizeof(function) == sizeof(address), "exports are plain pointers");
  memcpy(&function, &address, sizeof(function));
  return function;
}

// exit() in any C runtime, during a vendor call: the run was cut short. (The TLS callback below
// sees every ExitProcess on Windows; Wine does not call it for the program itself.)
void __cdecl OnRuntimeExit() {
  if (g_vendor_calls > 0 && g_report != nullptr) {
    g_ending_by_exit = true;
    ReportAndEnd();
  }
}

// Once for each runtime: its exit handlers run in the order opposite to their registration.
void HandleExitIn(HMODULE runtime) {
  static HMODULE registered[64];
  static size_t count = 0;
  for (size_t i = 0; i < count; ++i) {
    if (registered[i] == runtime) {
      return;
    }
  }
  AtExitFunction at_exit = Export<AtExitFunction>(runtime, "_crt_atexit");
  if (at_exit == nullptr) {
    at_exit = Export<AtExitFunction>(runtime, "atexit");
  }
  if (at_exit != nullptr && count < sizeof(registered) / sizeof(registered[0])) {
    registered[count++] = runtime;
    at_exit(OnRuntimeExit);
  }
}

// Each C runtime keeps its own SIGABRT handler, and a library built against another one than
// the program's aborts through that one. Every loaded module that exports both signal and abort
// is taken for a C runtime; where it can, its abort is told not to report the fault itself
// (which ends in a fast fail that nothing in the process sees). Its exit() is watched too.
void HandleEveryRuntime() {
  static EnumModulesFunction enumerate =
      Export<EnumModulesFunction>(GetModuleHandleW(L"kernel32.dll"), "K32EnumProcessModules");
  HMODULE modules[512];
  DWORD needed = 0;
  DWORD count = 0;
  if (enumerate != nullptr && enumerate(GetCurrentProcess(), modules, sizeof(modules), &needed)) {
    count = (needed < sizeof(modules) ? needed : sizeof(modules)) / sizeof(HMODULE);
  }
  for (DWORD i = 0; i < count; ++i) {
    SignalFunction set_signal = Export<SignalFunction>(modules[i], "signal");
    if (set_signal == nullptr || GetProcAddress(modules[i], "abort") == nullptr) {
      continue;
    }
    if (AbortBehaviorFunction behavior =
            Export<AbortBehaviorFunction>(modules[i], "_set_abort_behavior")) {
      behavior(0, _WRITE_ABORT_MSG | _CALL_REPORTFAULT);
    }
    set_signal(SIGABRT, OnAbort);
    HandleExitIn(modules[i]);
  }
  std::signal(SIGABRT, OnAbort);
}

// Stack that stays usable after an overflow, for the filter's hand-over to the reporter.
void ReserveHandlerStack() {
  static StackGuaranteeFunction guarantee =
      Export<StackGuaranteeFunction>(GetModuleHandleW(L"kernel32.dll"), "SetThreadStackGuarantee");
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
  } else if (reason == DLL_PROCESS_DETACH && g_vendor_calls > 0 && g_report != nullptr) {
    g_ending_by_exit = true;
    ReportAndEnd();
  }
}

}  // namespace

void InstallFaultHandlers(FaultReport report, FaultPreparation prepare, int code) {
  g_report = report;
  g_prepare = prepare;
  g_code = code;
  ReserveHandlerStack();
  g_fault_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (g_fault_event != nullptr) {
    g_reporter = CreateThread(nullptr, 256 * 1024, ReporterMain, nullptr, 0, nullptr);
  }
  SetUnhandledExceptionFilter(OnUnhandledException);
  HandleEveryRuntime();
}

void SetFaultExitCode(int code) {
  InterlockedExchange(&g_code, code);
}

void BeforeVendorCall() {
  if (g_prepare != nullptr) {
    g_prepare();
  }
  if (g_report != nullptr) {
    HandleEveryRuntime();
  }
  InterlockedIncrement(&g_vendor_calls);
}

void AfterVendorCall() {
  InterlockedDecrement(&g_vendor_calls);
  if (g_report == nullptr) {
    return;
  }
  SetUnhandledExceptionFilter(OnUnhandledException);
  HandleEveryRuntime();
}

RawStream StandardOutputStream() {
  HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
  return handle == nullptr ? kNoRawStream : reinterpret_cast<RawStream>(handle);
}

void RawWrite(RawStream stream, const char* bytes, size_t count) {
  if (stream == kNoRawStream) {
    return;
  }
  WriteAll(reinterpret_cast<HANDLE>(stream), bytes, count);
}

// The system's own clock call uses no C runtime: the ordinary one serves at a fault too.
bool LocalTimeAtFault(LocalTime* out) {
  return GetLocalTime(out);
}

namespace {

void (*g_after_fault)() = nullptr;

DWORD WINAPI AfterFault(void*) {
  g_after_fault();
  return 0;
}

}  // namespace

void RunBoundedAfterFault(void (*work)(), unsigned timeout_ms) {
  if (g_ending_by_exit) {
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
