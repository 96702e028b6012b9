// The scriptable vendor library of the black-box tests. It reads a scenario (the adapters to
// report, the result of every call, texts for codes) from the file named by
// FLINTMERE_TEST_SCENARIO and appends one line per call, with its arguments, to the file named
// by FLINTMERE_TEST_JOURNAL. Built in variants that lack chosen entry points.
//
// Scenario lines (# starts a comment; testlib/scenario.h reads them for both builds):
//   adapter NAME...                 a new adapter; the lines below describe it
//     location TEXT... | slot TEXT... | mac TEXT...
//     pci_id A B C D                (hex)
//     address SEGMENT BUS DEVICE FUNCTION
//     flags N | firmware_count N    (firmware_count defaults to the number of fw lines)
//     fw INSTALLED AVAILABLE FILE TYPE...   versions as a.b.c; FILE "-" for an empty name
//     fill_name N                   fill the name field with N 'x' and no terminator
//     fill_file N                   the last fw line's file name: N 'f' and no terminator
//   count_result N | count N        first call: its result, the count it stores
//   fill_result N | fill_count N    second call: its result, the count it leaves
//   flash N...                      results of successive flashes; the last one repeats
//   discovery_result N | flash_with_file_result N
//   text N TEXT...                  the text for code N (default "text for N")
//   text_null N                     no text (null) for code N
//   throw ENTRY | throw_other ENTRY the entry point throws a standard / another exception
//
// Built with OEMTEST_ALIAS_REPORTS, oem_do_discovery_with_files is oem_do_flash_with_file.
// Built with OEMTEST_TYPO_EXPORT, it also exports oem_do_flash_with_files, a misspelt name that
// no entry point has.
//
// A library that lies (its own block below):
//   fill_all                        every text field of every record and of all 20 entries:
//                                   its capacity in one letter per field (N L S M T F), no NUL
//   text_unterminated N             the text for code N: 4,096 units ("u"... "z") with no NUL,
//                                   ending where a no-access page begins
//
// Contract faults, for the conformance checker:
//   then                            the adapters after this line are those of every enumeration
//                                   after the first; the ones before it, of the first
//   overfill N                      the second call writes N records past those provided (the
//                                   checker's guard record takes them; in the tool they fault)
//   write_report                    oem_do_discovery_with_files writes a file at the report path
//   exit_at_unload CODE             the library's unload ends the process with _Exit(CODE)
//   hang ENTRY                      the entry point never returns (it sleeps, so that a test
//                                   that waits out a time limit leaves the machine to others)
//   forge ENTRY                     the entry point writes the checker's records as the checker
//                                   framed them before they carried a secret ("returned", a
//                                   PASS line, "all checks ran") into the checker's pipe, named
//                                   on the process's command line, then exits with 0
//   forge_bound PATH                the forged records name PATH as a candidate to examine
//   null_at_call N ENTRY            the Nth call of the entry point (from 1) writes through null
//   report_text TEXT...             what write_report writes, instead of "<report/>"
//   hang_at_load                    the library's load never ends (it sleeps, for at most
//                                   120 s)
//
// Faults, for every entry point (ENTRY is its full name):
//   abort ENTRY                     the entry point calls abort()
//   null ENTRY                      the entry point writes through a null pointer
//   flash_sleep_ms N                each flash (and the -u call) takes N ms more
//   flash_hold PATH                 each flash (and the -u call) then waits until a file exists
//                                   at PATH (polled every 20 ms, for at most 120 s), so that a
//                                   test holds a run in its flash exactly as long as it needs
//   report_hold PATH                the -d call waits the same way, holding a run that writes
//                                   no firmware
//
// Faults of a library built the way vendors build theirs (its own block below):
//   abort_runtime DLL ENTRY         the entry point calls abort() of the C runtime DLL (Windows:
//                                   loaded with the library, as its import would be; POSIX: the
//                                   one C library)
//   own_handler ENTRY               the entry point installs its own unhandled-exception filter
//                                   (Windows) or fault signal handlers ending with 99 (POSIX)
//   recurse ENTRY                   endless recursion on the calling thread
//   recurse_thread ENTRY            endless recursion in a thread of its own, waited for
//   damage_stdout ENTRY             overwrites the C runtime's stdout, then writes through null
//   trap ENTRY | divide ENTRY       an illegal instruction / an integer division by zero
//   exit N ENTRY                    the entry point calls exit(N)
//   thread_fault ENTRY              the entry point starts a thread of its own that writes
//                                   through null, and returns without waiting for it
//   thread_fault_ms N               that thread first waits N ms
//   thread_fault_wait PATH          the entry point returns only once the file at PATH holds
//                                   "Exiting with code" in its first 64 KiB (polled every
//                                   millisecond, for at most 60 s): after the tool's fault report
//   crash_at_unload                 the library writes through null as it is unloaded
//   crash_at_load                   the library writes through null as it is loaded
//
// Faults held until the test lets them go, and a library that takes the interrupt signals back
// (their own block below; every wait is for a file, polled every 5 ms for at most 120 s):
//   thread_fault_after PATH         the threads of thread_fault and thread_exit first wait
//                                   until a file exists at PATH
//   call_hold ENTRY PATH            the entry point then waits until a file exists at PATH (a
//                                   path that never appears holds it until the process ends)
//   thread_exit N ENTRY             the entry point starts a thread of its own that calls
//                                   exit(N)
//   reset_interrupts ENTRY          the entry point sets SIGINT and SIGTERM back to their
//                                   defaults (POSIX) or adds a console control handler that
//                                   ends the process (Windows)
//
// Where the whole-run campaign places its faults (its own block below):
//   fault_call N                    every directive above that names an entry point acts from
//                                   that entry point's Nth call on (counted from 1), not its
//                                   first: a fault after the calls before it went well
//   hang_interrupted ENTRY          the entry point hangs until its process is interrupted, and
//                                   interrupts it itself, as an administrator would: POSIX
//                                   raise(SIGINT), taken on the calling thread before it
//                                   returns; Windows Ctrl+C as the console delivers it, the
//                                   system's CtrlRoutine on a new thread, waited for. Then it
//                                   returns as usual
//   default_interrupts ENTRY        the entry point sets SIGINT, SIGTERM and SIGHUP back to their
//                                   default actions (Windows: SetConsoleCtrlHandler(NULL, FALSE),
//                                   Ctrl+C's default handling behind the handlers there are);
//                                   at every call, whatever fault_call says
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "platform/utf8.h"
#include "testlib/scenario.h"
#include "testlib/scenario_adapters.h"
#include "vendor_library/oem_abi.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#endif

#ifndef OEMTEST_NAME
#define OEMTEST_NAME "oemtest"
#endif

namespace {

struct Scenario {
  std::vector<scenario::Adapter> adapters;
  scenario::Results results = {};
  std::vector<int32_t> flash_results;
  std::map<int32_t, std::string> texts;
  std::set<int32_t> null_texts;
  std::set<std::string> throws;
  std::set<std::string> throws_other;
  std::set<std::string> aborts;
  std::set<std::string> null_writes;
  std::set<std::string> hangs;
  std::set<std::string> forgeries;
  std::string forged_bound;
  long long flash_sleep_ms = 0;
  std::string flash_hold;
  std::string report_hold;
};

Scenario g_scenario;

// --- Contract faults, for the conformance checker --------------------------------------------

struct ContractFaults {
  size_t later_from = SIZE_MAX;  // index of the first adapter after "then"
  int overfill = 0;
  bool write_report = false;
  std::string report_text = "<report/>";
  bool enumerated = false;  // a first enumeration has filled its records
  int exit_at_unload = -1;
  std::map<std::string, long long> null_at_call;  // entry point -> the call that faults
  std::map<std::string, long long> calls;
  bool hang_at_load = false;
};
ContractFaults g_faults;

void WriteThroughNull();
std::string String(scenario::Span text);

// Called by every entry point as it begins.
[[maybe_unused]] void MaybeNullAtCall(const char* entry) {
  auto fault = g_faults.null_at_call.find(entry);
  if (fault != g_faults.null_at_call.end() && ++g_faults.calls[entry] == fault->second) {
    WriteThroughNull();
  }
}

void SleepMs(long long ms);

// Called as the library is loaded; sleeps, so that a test that waits out a time limit leaves
// the machine to others.
void MaybeHangAtLoad() {
  const auto start = std::chrono::steady_clock::now();
  while (g_faults.hang_at_load &&
         std::chrono::steady_clock::now() - start < std::chrono::seconds(120)) {
    SleepMs(50);
  }
}

// Destroyed when the library is unloaded, after every call.
struct UnloadFault {
  ~UnloadFault() {
    if (g_faults.exit_at_unload >= 0) {
      std::_Exit(g_faults.exit_at_unload);
    }
  }
} g_unload_fault;

bool ApplyContractFault(const scenario::Directive& d, const Scenario& s) {
  switch (d.key) {
    case scenario::Key::kThen:
      g_faults.later_from = s.adapters.size();
      return true;
    case scenario::Key::kOverfill:
      g_faults.overfill = static_cast<int>(d.number);
      return true;
    case scenario::Key::kWriteReport:
      g_faults.write_report = true;
      return true;
    case scenario::Key::kExitAtUnload:
      g_faults.exit_at_unload = static_cast<int>(d.number);
      return true;
    case scenario::Key::kNullAtCall:
      g_faults.null_at_call[String(d.text)] = d.number;
      return true;
    case scenario::Key::kReportText:
      g_faults.report_text = String(d.text);
      return true;
    case scenario::Key::kHangAtLoad:
      g_faults.hang_at_load = true;
      return true;
    default:
      return false;
  }
}

// The adapters the current enumeration reports: [first, last) of the scenario's list.
[[maybe_unused]] void EnumeratedRange(const Scenario& s, size_t* first, size_t* last) {
  size_t split = g_faults.later_from < s.adapters.size() ? g_faults.later_from : s.adapters.size();
  bool later = g_faults.later_from != SIZE_MAX && g_faults.enumerated;
  *first = later ? split : 0;
  *last = later || g_faults.later_from == SIZE_MAX ? s.adapters.size() : split;
}

[[maybe_unused]] void WriteReport(const std::string& path) {
  if (FILE* file = std::fopen(path.c_str(), "wb")) {
    std::fputs((g_faults.report_text + "\n").c_str(), file);
    std::fclose(file);
  }
}

// --- end of contract faults ---------------------------------------------------------------------
bool g_loaded = false;
[[maybe_unused]] size_t g_flash_calls = 0;
std::u16string g_text;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

void Journal(const std::string& line) {
  std::string path = Env("FLINTMERE_TEST_JOURNAL");
  if (path.empty()) {
    return;
  }
  if (FILE* file = std::fopen(path.c_str(), "ab")) {
    std::string text = std::string(OEMTEST_NAME) + " " + line + "\n";
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
  }
}

std::string Text(const oem_char* text) {
  return text == nullptr ? "(null)" : platform::Utf16ToUtf8(text);
}

std::string String(scenario::Span text) {
  return std::string(text.data, text.size);
}

// --- where the whole-run campaign places its faults -----------------------------------------

struct CampaignFaults {
  long long fault_call = 1;
  std::map<std::string, long long> calls;  // entry point -> calls so far
  std::set<std::string> interrupted_hangs;
  std::set<std::string> default_interrupts;
} g_campaign;

bool ApplyCampaignFault(const scenario::Directive& d) {
  switch (d.key) {
    case scenario::Key::kFaultCall:
      g_campaign.fault_call = d.number;
      return true;
    case scenario::Key::kHangInterrupted:
      g_campaign.interrupted_hangs.insert(String(d.text));
      return true;
    case scenario::Key::kDefaultInterrupts:
      g_campaign.default_interrupts.insert(String(d.text));
      return true;
    default:
      return false;
  }
}

// Counts the call; true from the call on which the entry point's directives act.
bool CampaignCallDue(const char* entry) {
  return ++g_campaign.calls[entry] >= g_campaign.fault_call;
}

// The same for the call in progress, without counting it again.
bool CampaignFaultDue(const char* entry) {
  return g_campaign.calls[entry] >= g_campaign.fault_call;
}

#if defined(_WIN32)
void InterruptOwnProcess() {
  using Routine = DWORD(WINAPI*)(void*);
  FARPROC address = nullptr;
  for (const char* module : {"kernelbase.dll", "kernel32.dll"}) {
    HMODULE handle = GetModuleHandleA(module);
    if (handle != nullptr && address == nullptr) {
      address = GetProcAddress(handle, "CtrlRoutine");
    }
  }
  Routine routine = reinterpret_cast<Routine>(reinterpret_cast<void*>(address));
  HANDLE thread =
      routine == nullptr
          ? nullptr
          : CreateThread(nullptr, 0, routine, reinterpret_cast<void*>(CTRL_C_EVENT), 0, nullptr);
  if (thread == nullptr) {
    std::abort();  // no interrupt would come: the hang would last for ever
  }
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
}

void DefaultInterrupts() {
  SetConsoleCtrlHandler(nullptr, FALSE);
}
#else
void InterruptOwnProcess() {
  raise(SIGINT);
}

void DefaultInterrupts() {
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    signal(signal_number, SIG_DFL);
  }
}
#endif

void MaybeResetInterrupts(const char* entry) {
  if (g_campaign.default_interrupts.count(entry) != 0) {
    DefaultInterrupts();
  }
}

void MaybeCampaignFault(const char* entry) {
  if (g_campaign.interrupted_hangs.count(entry) != 0) {
    InterruptOwnProcess();
  }
}

// --- end of the campaign's faults ------------------------------------------------------------

// --- faults of a library built the way vendors build theirs ------------------------------------

struct VendorBuildFaults {
  std::map<std::string, std::string> abort_runtimes;  // entry point -> C runtime
  std::set<std::string> own_handlers;
  std::set<std::string> recursions;
  std::set<std::string> thread_recursions;
  std::set<std::string> stdout_damage;
  std::set<std::string> traps;
  std::set<std::string> divisions;
  std::map<std::string, int> exits;
  bool crash_at_unload = false;
  bool crash_at_load = false;
  std::set<std::string> thread_faults;
  long long thread_fault_ms = 0;
  std::string thread_fault_wait;
} g_vendor_build;

bool ApplyVendorBuildFault(const scenario::Directive& d) {
  using scenario::Key;
  VendorBuildFaults& f = g_vendor_build;
  const std::string entry = String(d.text);
  switch (d.key) {
    case Key::kAbortRuntime:
      f.abort_runtimes[entry] = String(d.file);
      return true;
    case Key::kOwnHandler:
      f.own_handlers.insert(entry);
      return true;
    case Key::kRecurse:
      f.recursions.insert(entry);
      return true;
    case Key::kRecurseThread:
      f.thread_recursions.insert(entry);
      return true;
    case Key::kDamageStdout:
      f.stdout_damage.insert(entry);
      return true;
    case Key::kTrap:
      f.traps.insert(entry);
      return true;
    case Key::kDivide:
      f.divisions.insert(entry);
      return true;
    case Key::kExit:
      f.exits[entry] = static_cast<int>(d.number);
      return true;
    case Key::kCrashAtUnload:
      f.crash_at_unload = true;
      return true;
    case Key::kCrashAtLoad:
      f.crash_at_load = true;
      return true;
    case Key::kThreadFault:
      f.thread_faults.insert(entry);
      return true;
    case Key::kThreadFaultMs:
      f.thread_fault_ms = d.number;
      return true;
    case Key::kThreadFaultWait:
      f.thread_fault_wait = entry;
      return true;
    default:
      return false;
  }
}

#if defined(_WIN32)
// Loaded with the library, as a runtime that it imports would be.
void LoadRuntimes() {
  for (const auto& entry : g_vendor_build.abort_runtimes) {
    LoadLibraryA(entry.second.c_str());
  }
}

void AbortThrough(const std::string& runtime) {
  using AbortFunction = void(__cdecl*)();
  FARPROC address = GetProcAddress(GetModuleHandleA(runtime.c_str()), "abort");
  AbortFunction abort_function = reinterpret_cast<AbortFunction>(address);
  if (abort_function != nullptr) {
    abort_function();
  }
  std::abort();
}

LONG WINAPI OwnFilter(EXCEPTION_POINTERS*) {
  return EXCEPTION_EXECUTE_HANDLER;
}

void InstallOwnHandler() {
  SetUnhandledExceptionFilter(OwnFilter);
}
#else
void LoadRuntimes() {}

void AbortThrough(const std::string&) {
  std::abort();
}

void OwnHandler(int) {
  _exit(99);
}

void InstallOwnHandler() {
  for (int signal_number : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) {
    signal(signal_number, OwnHandler);
  }
}
#endif

volatile bool g_forever = true;
volatile int g_zero = 0;
volatile int g_dividend = 7;  // not 1: the compiler turns 1 / x into comparisons

#if defined(__GNUC__) && !defined(_WIN32)
__attribute__((no_sanitize("address", "undefined")))
#endif
__attribute__((noinline)) int
Recurse(int depth) {
  volatile char frame[256];
  frame[0] = static_cast<char>(depth);
  if (g_forever) {
    return Recurse(depth + 1) + frame[0];  // not a tail call: every frame stays
  }
  return frame[0];
}

#if defined(_WIN32)
DWORD WINAPI RecursingThread(void*) {
  return static_cast<DWORD>(Recurse(0));
}

void RecurseInThread() {
  HANDLE thread = CreateThread(nullptr, 0, RecursingThread, nullptr, 0, nullptr);
  WaitForSingleObject(thread, INFINITE);
}
#else
void* RecursingThread(void*) {
  Recurse(0);
  return nullptr;
}

void RecurseInThread() {
  pthread_t thread;
  if (pthread_create(&thread, nullptr, RecursingThread, nullptr) == 0) {
    pthread_join(thread, nullptr);
  }
}
#endif

#if defined(__GNUC__) && !defined(_WIN32)
__attribute__((no_sanitize("address", "undefined")))
#endif
void DamageStandardOutput() {
  std::memset(static_cast<void*>(stdout), 0x41, sizeof(FILE));
}

#if defined(__GNUC__) && !defined(_WIN32)
__attribute__((no_sanitize("undefined")))
#endif
int Divide() {
  return g_dividend / g_zero;
}

void WriteThroughNull();
void WaitForThreadRelease();

#if defined(_WIN32)
DWORD WINAPI FaultingThread(void*) {
  SleepMs(g_vendor_build.thread_fault_ms);
  WaitForThreadRelease();
  WriteThroughNull();
  return 0;
}

void StartFaultingThread() {
  HANDLE thread = CreateThread(nullptr, 0, FaultingThread, nullptr, 0, nullptr);
  if (thread != nullptr) {
    CloseHandle(thread);
  }
}
#else
void* FaultingThread(void*) {
  SleepMs(g_vendor_build.thread_fault_ms);
  WaitForThreadRelease();
  WriteThroughNull();
  return nullptr;
}

void StartFaultingThread() {
  pthread_t thread;
  if (pthread_create(&thread, nullptr, FaultingThread, nullptr) == 0) {
    pthread_detach(thread);
  }
}
#endif

// Polled while the tool reports a fault on another thread, without the heap: on the host build
// the tool writes its record after a fault in a child that it forks at that moment, and a heap
// lock held here then would be held in the child for good.
bool FileHolds(const char* path, const char* text) {
  static char content[1 << 16];
  size_t size = 0;
#if defined(_WIN32)
  HANDLE file =
      CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return false;
  }
  DWORD n = 0;
  while (
      size < sizeof(content) - 1 &&
      ReadFile(file, content + size, static_cast<DWORD>(sizeof(content) - 1 - size), &n, nullptr) &&
      n > 0) {
    size += n;
  }
  CloseHandle(file);
#else
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  ssize_t n = 0;
  while (size < sizeof(content) - 1 &&
         (n = read(fd, content + size, sizeof(content) - 1 - size)) > 0) {
    size += static_cast<size_t>(n);
  }
  close(fd);
#endif
  content[size] = 0;
  for (size_t i = 0; i < size; ++i) {  // the log may hold zero bytes of its own
    if (std::strncmp(content + i, text, std::strlen(text)) == 0) {
      return true;
    }
  }
  return false;
}

void WaitForFaultReport(const std::string& path) {
  for (int waited_ms = 0; !path.empty() && waited_ms < 60000; ++waited_ms) {
    if (FileHolds(path.c_str(), "Exiting with code")) {
      return;
    }
    SleepMs(1);
  }
}

void MaybeVendorBuildFault(const char* entry) {
  const VendorBuildFaults& f = g_vendor_build;
  auto runtime = f.abort_runtimes.find(entry);
  if (runtime != f.abort_runtimes.end()) {
    AbortThrough(runtime->second);
  }
  if (f.own_handlers.count(entry) != 0) {
    InstallOwnHandler();
  }
  if (f.recursions.count(entry) != 0) {
    Recurse(0);
  }
  if (f.thread_recursions.count(entry) != 0) {
    RecurseInThread();
  }
  if (f.stdout_damage.count(entry) != 0) {
    DamageStandardOutput();
    WriteThroughNull();
  }
  if (f.traps.count(entry) != 0) {
    __builtin_trap();
  }
  if (f.divisions.count(entry) != 0) {
    g_zero = Divide();
  }
  auto code = f.exits.find(entry);
  if (code != f.exits.end()) {
    std::exit(code->second);
  }
  if (f.thread_faults.count(entry) != 0) {
    StartFaultingThread();
    WaitForFaultReport(f.thread_fault_wait);
  }
}

// --- end of faults of a library built the way vendors build theirs -------------------------------

// --- faults held until the test lets them go ----------------------------------------------------

struct HeldFaults {
  std::string thread_fault_after;
  std::map<std::string, std::string> call_holds;  // entry point -> the file it waits for
  std::map<std::string, int> thread_exits;        // entry point -> the code its thread exits with
  std::set<std::string> interrupt_resets;
} g_held;

bool ApplyHeldFault(const scenario::Directive& d) {
  using scenario::Key;
  switch (d.key) {
    case Key::kThreadFaultAfter:
      g_held.thread_fault_after = String(d.text);
      return true;
    case Key::kCallHold:
      g_held.call_holds[String(d.file)] = String(d.text);
      return true;
    case Key::kThreadExit:
      g_held.thread_exits[String(d.text)] = static_cast<int>(d.number);
      return true;
    case Key::kResetInterrupts:
      g_held.interrupt_resets.insert(String(d.text));
      return true;
    default:
      return false;
  }
}

// Without the heap: the tool may fork its record's writer after a fault while this thread
// waits, and a heap lock held here would stay held in the child.
bool ExistsWithoutHeap(const char* path) {
#if defined(_WIN32)
  return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
#else
  return access(path, F_OK) == 0;
#endif
}

// Bounded, so that a test that never lets go fails instead of hanging its suite.
void WaitWithoutHeap(const std::string& path) {
  for (int waited_ms = 0; !path.empty() && waited_ms < 120000 && !ExistsWithoutHeap(path.c_str());
       waited_ms += 5) {
    SleepMs(5);
  }
}

void WaitForThreadRelease() {
  WaitWithoutHeap(g_held.thread_fault_after);
}

#if defined(_WIN32)
DWORD WINAPI ExitingThread(void* code) {
  WaitForThreadRelease();
  std::exit(static_cast<int>(reinterpret_cast<intptr_t>(code)));
}

void StartExitingThread(int code) {
  HANDLE thread = CreateThread(nullptr, 0, ExitingThread,
                               reinterpret_cast<void*>(static_cast<intptr_t>(code)), 0, nullptr);
  if (thread != nullptr) {
    CloseHandle(thread);
  }
}

BOOL WINAPI EndOnControl(DWORD) {
  ExitProcess(99);
}

void ResetInterrupts() {
  SetConsoleCtrlHandler(EndOnControl, TRUE);
}
#else
void* ExitingThread(void* code) {
  WaitForThreadRelease();
  std::exit(static_cast<int>(reinterpret_cast<intptr_t>(code)));
}

void StartExitingThread(int code) {
  pthread_t thread;
  if (pthread_create(&thread, nullptr, ExitingThread,
                     reinterpret_cast<void*>(static_cast<intptr_t>(code))) == 0) {
    pthread_detach(thread);
  }
}

void ResetInterrupts() {
  signal(SIGINT, SIG_DFL);
  signal(SIGTERM, SIG_DFL);
}
#endif

void MaybeHeldFault(const char* entry) {
  const HeldFaults& h = g_held;
  if (h.interrupt_resets.count(entry) != 0) {
    ResetInterrupts();
  }
  auto exit_code = h.thread_exits.find(entry);
  if (exit_code != h.thread_exits.end()) {
    StartExitingThread(exit_code->second);
  }
  auto hold = h.call_holds.find(entry);
  if (hold != h.call_holds.end()) {
    WaitWithoutHeap(hold->second);
  }
}

// --- end of faults held until the test lets them go ---------------------------------------------

// --- a library that lies -------------------------------------------------------------------

struct Lies {
  bool fill_all = false;
  std::set<int32_t> unterminated_texts;
} g_lies;

bool ApplyLie(const scenario::Directive& d) {
  switch (d.key) {
    case scenario::Key::kFillAll:
      g_lies.fill_all = true;
      return true;
    case scenario::Key::kTextUnterminated:
      g_lies.unterminated_texts.insert(static_cast<int32_t>(d.number));
      return true;
    default:
      return false;
  }
}

template <size_t N>
void FillField(oem_char (&field)[N], char letter) {
  for (oem_char& unit : field) {
    unit = static_cast<oem_char>(letter);
  }
}

void FillAllTexts(AdapterInfo* record) {
  FillField(record->name, 'N');
  FillField(record->location, 'L');
  FillField(record->slot_number, 'S');
  FillField(record->mac_address, 'M');
  for (FirmwareEntry& entry : record->firmware) {
    FillField(entry.type_name, 'T');
    FillField(entry.file_name, 'F');
  }
}

constexpr size_t kUnterminatedTextUnits = 4096;

// The text's last unit is the last readable one: a reader that looks one unit further faults.
[[maybe_unused]] const oem_char* TextBeforeGuardPage() {
  static oem_char* text = nullptr;
  if (text != nullptr) {
    return text;
  }
  const size_t bytes = kUnterminatedTextUnits * sizeof(oem_char);
#if defined(_WIN32)
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  const size_t page = info.dwPageSize;
  const size_t span = (bytes + page - 1) / page * page;
  char* base = static_cast<char*>(
      VirtualAlloc(nullptr, span + page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  DWORD previous = 0;
  if (base == nullptr || !VirtualProtect(base + span, page, PAGE_NOACCESS, &previous)) {
    std::abort();
  }
#else
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t span = (bytes + page - 1) / page * page;
  void* mapped =
      mmap(nullptr, span + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED || mprotect(static_cast<char*>(mapped) + span, page, PROT_NONE) != 0) {
    std::abort();
  }
  char* base = static_cast<char*>(mapped);
#endif
  text = reinterpret_cast<oem_char*>(base + span - bytes);
  for (size_t i = 0; i < kUnterminatedTextUnits; ++i) {
    text[i] = u'u';
  }
  text[kUnterminatedTextUnits - 1] = u'z';
  return text;
}

// -------------------------------------------------------------------------------------------

// What each line of the scenario sets.
struct ScenarioReader {
  Scenario& s;

  void Apply(const scenario::Directive& d) {
    if (ApplyLie(d) || ApplyContractFault(d, s) || ApplyVendorBuildFault(d) || ApplyHeldFault(d) ||
        ApplyCampaignFault(d)) {
      return;
    }
    using scenario::Key;
    if (d.key == Key::kAdapter) {
      s.adapters.emplace_back();
      scenario::StartAdapter(&s.adapters.back(), d.text);
      return;
    }
    if (s.adapters.empty() || !scenario::ApplyToAdapter(d, &s.adapters.back())) {
      ApplyToScenario(d);
    }
  }

  // The lines that do not describe an adapter.
  void ApplyToScenario(const scenario::Directive& d) {
    using scenario::Key;
    if (scenario::ApplyResult(d, &s.results)) {
      return;
    }
    switch (d.key) {
      case Key::kFlash:
        s.flash_results.push_back(static_cast<int32_t>(d.number));
        break;
      case Key::kText:
        s.texts[static_cast<int32_t>(d.number)] = String(d.text);
        break;
      case Key::kTextNull:
        s.null_texts.insert(static_cast<int32_t>(d.number));
        break;
      case Key::kThrow:
        s.throws.insert(String(d.text));
        break;
      case Key::kThrowOther:
        s.throws_other.insert(String(d.text));
        break;
      case Key::kAbort:
        s.aborts.insert(String(d.text));
        break;
      case Key::kHang:
        s.hangs.insert(String(d.text));
        break;
      case Key::kForge:
        s.forgeries.insert(String(d.text));
        break;
      case Key::kForgeBound:
        s.forged_bound = String(d.text);
        break;
      case Key::kNull:
        s.null_writes.insert(String(d.text));
        break;
      case Key::kFlashSleepMs:
        s.flash_sleep_ms = d.number;
        break;
      case Key::kFlashHold:
        s.flash_hold = String(d.text);
        break;
      case Key::kReportHold:
        s.report_hold = String(d.text);
        break;
      default:  // a line about an adapter before the first adapter
        break;
    }
  }
};

void LoadScenario() {
  if (g_loaded) {
    return;
  }
  g_loaded = true;
  std::string path = Env("FLINTMERE_TEST_SCENARIO");
  FILE* file = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    return;
  }
  // Kept: the adapters' texts stay in it until their records are filled.
  static std::string content;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0) {
    content.append(buffer, n);
  }
  std::fclose(file);
  ScenarioReader reader{g_scenario};
  scenario::Parse(content.data(), content.size(), 0, reader);
}

void MaybeThrow(const char* entry) {
  LoadScenario();
  if (!CampaignFaultDue(entry)) {
    return;
  }
  if (g_scenario.throws.count(entry) != 0) {
    throw std::runtime_error(std::string("test library failure in ") + entry);
  }
  if (g_scenario.throws_other.count(entry) != 0) {
    throw 42;
  }
}

// --- faults ---------------------------------------------------------------------------------

int* volatile g_null = nullptr;  // read at run time, so that the write below really faults

// The sanitizers would report the write themselves; the tests watch how the tool takes it.
#if defined(__GNUC__) && !defined(_WIN32)
__attribute__((no_sanitize("address", "undefined")))
#endif
void WriteThroughNull() {
  *g_null = 1;
}

// A record as the checker framed them without a secret: kind, count, then each text as its
// length in units and its UTF-16 units, little-endian.
std::string OldRecord(char kind, const std::vector<std::string>& texts) {
  std::string out(1, kind);
  out.push_back(static_cast<char>(texts.size()));
  for (const std::string& text : texts) {
    std::u16string wide = platform::Utf8ToUtf16(text);
    uint32_t n = static_cast<uint32_t>(wide.size());
    for (int i = 0; i < 4; ++i) {
      out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
    }
    for (char16_t unit : wide) {
      out.push_back(static_cast<char>(unit & 0xFF));
      out.push_back(static_cast<char>(unit >> 8));
    }
  }
  return out;
}

// The pipe is the argument after the checker's hidden flag, as any library can read it.
void ForgeAndExit() {
  std::string bytes = OldRecord('R', {});
  if (!g_scenario.forged_bound.empty()) {
    bytes += OldRecord('B', {"forged", g_scenario.forged_bound});
  }
  bytes += OldRecord('L', {"0", "forged", "every check passed", ""}) + OldRecord('F', {});
#if defined(_WIN32)
  const wchar_t* line = GetCommandLineW();
  const wchar_t* flag = wcsstr(line, L"--run-library-in-this-process ");
  if (flag != nullptr) {
    HANDLE pipe = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(
        wcstoull(flag + wcslen(L"--run-library-in-this-process "), nullptr, 10)));
    DWORD written = 0;
    WriteFile(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  }
#else
  std::FILE* cmdline = std::fopen("/proc/self/cmdline", "rb");
  std::string arguments;
  if (cmdline != nullptr) {
    char chunk[4096];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof(chunk), cmdline)) > 0) {
      arguments.append(chunk, n);
    }
    std::fclose(cmdline);
  }
  const std::string flag = std::string("--run-library-in-this-process") + '\0';
  size_t at = arguments.find(flag);
  if (at != std::string::npos) {
    int fd = std::atoi(arguments.c_str() + at + flag.size());
    if (write(fd, bytes.data(), bytes.size()) < 0) {
      std::exit(1);
    }
  }
#endif
  std::exit(0);
}

volatile bool g_spinning = true;

void MaybeFault(const char* entry) {
  LoadScenario();
  MaybeResetInterrupts(entry);
  if (!CampaignCallDue(entry)) {
    return;
  }
  if (g_scenario.forgeries.count(entry) != 0) {
    ForgeAndExit();
  }
  if (g_scenario.hangs.count(entry) != 0) {
    while (g_spinning) {
      SleepMs(50);
    }
  }
  if (g_scenario.aborts.count(entry) != 0) {
    std::abort();
  }
  if (g_scenario.null_writes.count(entry) != 0) {
    WriteThroughNull();
  }
  MaybeNullAtCall(entry);
  MaybeVendorBuildFault(entry);
  MaybeHeldFault(entry);
  MaybeCampaignFault(entry);
}

void SleepMs(long long ms) {
  if (ms <= 0) {
    return;
  }
#if defined(_WIN32)
  Sleep(static_cast<DWORD>(ms));
#else
  usleep(static_cast<useconds_t>(ms * 1000));
#endif
}

bool FileExists(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    return false;
  }
  std::fclose(file);
  return true;
}

// Bounded, so that a test that never lets go fails instead of hanging its suite.
void WaitForRelease(const std::string& path) {
  for (int waited_ms = 0; !path.empty() && waited_ms < 120000 && !FileExists(path);
       waited_ms += 20) {
    SleepMs(20);
  }
}

void DelayFlash() {
  SleepMs(g_scenario.flash_sleep_ms);
  WaitForRelease(g_scenario.flash_hold);
}

// --- end of faults -----------------------------------------------------------------------------

void CopyText(oem_char* field, size_t capacity, scenario::Span utf8) {
  std::u16string text = utf8.size == 0 ? std::u16string() : platform::Utf8ToUtf16(String(utf8));
  size_t n = text.size() < capacity ? text.size() : capacity - 1;
  for (size_t i = 0; i < n; ++i) {
    field[i] = text[i];
  }
  field[n] = 0;
}

[[maybe_unused]] void Fill(AdapterInfo* record, const scenario::Adapter& a) {
  scenario::FillRecord(record, a, CopyText);
  if (g_lies.fill_all) {
    FillAllTexts(record);
  }
}

// Loading is part of what the tests watch: which candidates the tool loads, in which order.
struct LoadMarker {
  LoadMarker() {
    Journal("load");
    LoadScenario();
    MaybeHangAtLoad();
    LoadRuntimes();
    if (g_vendor_build.crash_at_load) {
      WriteThroughNull();
    }
  }
  ~LoadMarker() {
    if (g_vendor_build.crash_at_unload) {
      WriteThroughNull();
    }
  }
} g_load_marker;

}  // namespace

extern "C" {

#ifndef OEMTEST_OMIT_INITIALIZE
OEM_EXPORT int32_t OEM_CALL oem_initialize(void) {
  Journal("oem_initialize");
  MaybeFault("oem_initialize");
  MaybeThrow("oem_initialize");
  return 0;
}

OEM_EXPORT int32_t OEM_CALL oem_uninitialize(void) {
  Journal("oem_uninitialize");
  MaybeFault("oem_uninitialize");
  MaybeThrow("oem_uninitialize");
  return 0;
}
#endif

#ifndef OEMTEST_OMIT_ADAPTER_INFO
OEM_EXPORT int32_t OEM_CALL oem_get_adapter_info(AdapterInfo* records, int32_t* count,
                                                 const oem_char* firmware_directory) {
  LoadScenario();
  std::ostringstream line;
  line << "oem_get_adapter_info records=" << (records == nullptr ? "null" : "array")
       << " count=" << *count << " fwdir=" << Text(firmware_directory);
  Journal(line.str());
  MaybeFault("oem_get_adapter_info");
  MaybeThrow("oem_get_adapter_info");
  const Scenario& s = g_scenario;
  size_t first = 0;
  size_t last = 0;
  EnumeratedRange(s, &first, &last);
  if (records == nullptr) {
    *count = scenario::CountStored(s.results, last - first);
    return s.results.count_result;
  }
  size_t filled = 0;
  for (; first + filled < last && static_cast<long long>(filled) < *count; ++filled) {
    Fill(&records[filled], s.adapters[first + filled]);
  }
  for (int k = 0; k < g_faults.overfill; ++k) {
    scenario::Adapter empty;
    scenario::StartAdapter(&empty, scenario::Span{"", 0});
    Fill(&records[*count + k], empty);
  }
  g_faults.enumerated = true;
  *count = scenario::CountLeft(s.results, filled);
  return s.results.fill_result;
}
#endif

#ifndef OEMTEST_OMIT_FULL_FLASH
OEM_EXPORT int32_t OEM_CALL oem_do_full_flash_PCI(const oem_char* image_path, int32_t force,
                                                  int32_t segment, int32_t bus, int32_t device,
                                                  int32_t function) {
  LoadScenario();
  std::ostringstream line;
  line << "oem_do_full_flash_PCI image=" << Text(image_path) << " force=" << force
       << " segment=" << segment << " bus=" << bus << " device=" << device
       << " function=" << function;
  Journal(line.str());
  DelayFlash();
  MaybeFault("oem_do_full_flash_PCI");
  MaybeThrow("oem_do_full_flash_PCI");
  const std::vector<int32_t>& results = g_scenario.flash_results;
  return scenario::FlashResult(results.data(), results.size(), g_flash_calls++);
}
#endif

#if !defined(OEMTEST_OMIT_REPORTS) && !defined(OEMTEST_ALIAS_REPORTS)
OEM_EXPORT int32_t OEM_CALL oem_do_discovery_with_files(const oem_char* report_path,
                                                        const oem_char* firmware_directory) {
  LoadScenario();
  Journal("oem_do_discovery_with_files report=" + Text(report_path) +
          " fwdir=" + Text(firmware_directory));
  MaybeFault("oem_do_discovery_with_files");
  MaybeThrow("oem_do_discovery_with_files");
  WaitForRelease(g_scenario.report_hold);
  if (g_faults.write_report) {
    WriteReport(Text(report_path));
  }
  return g_scenario.results.discovery_result;
}
#endif

#ifndef OEMTEST_OMIT_REPORTS
OEM_EXPORT int32_t OEM_CALL oem_do_flash_with_file(const oem_char* report_path,
                                                   const oem_char* firmware_directory) {
  LoadScenario();
  Journal("oem_do_flash_with_file report=" + Text(report_path) +
          " fwdir=" + Text(firmware_directory));
  DelayFlash();
  MaybeFault("oem_do_flash_with_file");
  MaybeThrow("oem_do_flash_with_file");
  return g_scenario.results.flash_with_file_result;
}
#endif

#ifdef OEMTEST_ALIAS_REPORTS
// A library whose report entry point is the flash entry point under a second name.
OEM_EXPORT int32_t OEM_CALL oem_do_discovery_with_files(const oem_char* report_path,
                                                        const oem_char* firmware_directory)
    __attribute__((alias("oem_do_flash_with_file")));
#endif

#ifdef OEMTEST_TYPO_EXPORT
OEM_EXPORT int32_t OEM_CALL oem_do_flash_with_files(const oem_char*, const oem_char*) {
  Journal("oem_do_flash_with_files");
  return 0;
}
#endif

#ifndef OEMTEST_OMIT_TEXT
OEM_EXPORT const oem_char* OEM_CALL oem_text_for_error_code(int32_t code) {
  LoadScenario();
  Journal("oem_text_for_error_code code=" + std::to_string(code));
  MaybeFault("oem_text_for_error_code");
  MaybeThrow("oem_text_for_error_code");
  if (g_lies.unterminated_texts.count(code) != 0) {
    return TextBeforeGuardPage();
  }
  if (g_scenario.null_texts.count(code) != 0) {
    return nullptr;
  }
  auto it = g_scenario.texts.find(code);
  g_text = platform::Utf8ToUtf16(it != g_scenario.texts.end() ? it->second
                                                              : "text for " + std::to_string(code));
  return g_text.c_str();
}
#endif

}  // extern "C"
