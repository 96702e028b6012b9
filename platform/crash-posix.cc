// platform/crash.h for POSIX. Only POSIX-specific code belongs in this file.
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <new>

#include "platform/crash.h"
#include "platform/crash_threads.h"
#include "platform/files_posix.h"

namespace platform {

namespace {

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

FaultReport g_report = nullptr;
FaultPreparation g_prepare = nullptr;
std::atomic<int> g_code(0);
std::atomic<bool> g_exit_hook(false);
std::atomic<long> g_utc_offset(0);
long g_main_thread = 0;

// Large enough for the formatter and the sanitizers' own frames.
alignas(16) char g_alternate_stack[256 * 1024];

// An exit taken over: the heap and the C library are whole, so what follows the report runs here.
std::atomic<bool> g_ending_by_exit(false);

const char* SignalName(int signal_number) {
  switch (signal_number) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGILL:
      return "SIGILL";
    case SIGFPE:
      return "SIGFPE";
    case SIGABRT:
      return "SIGABRT";
    default:
      return "a signal";
  }
}

// The first caller reports and ends the process; the same thread again (its report faulted)
// ends it at once; any other thread waits for the end.
[[noreturn]] void ReportAndEnd(const char* kind) {
  if (!BeginFaultReport()) {
    _exit(g_code.load());
  }
  DescribeFault(kind);
  if (g_report != nullptr) {
    g_report();
  }
  _exit(g_code.load());
}

void OnFault(int signal_number) {
  ReportAndEnd(SignalName(signal_number));
}

// An exit that the library starts inside one of its calls is a fault: the run was cut short.
// Registered after the library was loaded, so that it runs before the library's own handlers.
// Any other exit waits while another thread reports: the process ends with the report's code.
void OnExit() {
  if (fault::CallsInProgress() > 0) {
    g_ending_by_exit.store(true);
    ReportAndEnd("exit()");
  }
  StopIfFaultElsewhere();
}

void UseAlternateStack() {
  stack_t current = {};
  if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == g_alternate_stack &&
      (current.ss_flags & SS_DISABLE) == 0) {
    return;
  }
  stack_t stack = {};
  stack.ss_sp = g_alternate_stack;
  stack.ss_size = sizeof(g_alternate_stack);
  sigaltstack(&stack, nullptr);
}

void SetHandlers() {
  struct sigaction action = {};
  action.sa_handler = OnFault;
  // SA_NODEFER: a fault inside the report must reach the handler, which then ends the run.
  action.sa_flags = SA_ONSTACK | SA_NODEFER;
  sigfillset(&action.sa_mask);
  for (int signal_number : kFaultSignals) {
    sigdelset(&action.sa_mask, signal_number);
  }
  for (int signal_number : kFaultSignals) {
    sigaction(signal_number, &action, nullptr);
  }
}

void NoteUtcOffset() {
  time_t now = time(nullptr);
  struct tm local;
  if (now != static_cast<time_t>(-1) && localtime_r(&now, &local) != nullptr) {
    g_utc_offset.store(local.tm_gmtoff);
  }
}

}  // namespace

namespace fault {

long CurrentThread() {
  return static_cast<long>(syscall(SYS_gettid));
}

void PauseBriefly() {
  struct timespec pause_for = {0, 1000 * 1000};
  nanosleep(&pause_for, nullptr);
}

void WaitForTheEnd() {
  for (;;) {
    pause();
  }
}

}  // namespace fault

void InstallFaultHandlers(FaultReport report, FaultPreparation prepare, int code) {
  g_report = report;
  g_prepare = prepare;
  g_code.store(code);
  g_main_thread = fault::CurrentThread();
  NoteUtcOffset();
  UseAlternateStack();
  SetHandlers();
}

void SetFaultExitCode(int code) {
  g_code.store(code);
}

void BeforeVendorCall(const char* entry_point) {
  StopIfFaultElsewhere();
  if (g_report != nullptr) {
    if (!g_exit_hook.exchange(true)) {
      atexit(OnExit);
    }
    NoteUtcOffset();
  }
  if (g_prepare != nullptr) {
    g_prepare();
  }
  fault::NoteCallBegins(entry_point);
}

void AfterVendorCall() {
  fault::NoteCallEnds();
  // The library's thread may have faulted while this one was in the call.
  StopIfFaultElsewhere();
  if (g_report == nullptr) {
    return;
  }
  if (fault::CurrentThread() == g_main_thread) {
    UseAlternateStack();
  }
  SetHandlers();
}

RawStream StandardOutputStream() {
  return STDOUT_FILENO;
}

void RawWrite(RawStream stream, const char* bytes, size_t count) {
  if (stream == kNoRawStream) {
    return;
  }
  WriteAll(static_cast<int>(stream), bytes, count);
}

bool LocalTimeAtFault(LocalTime* out) {
  struct timespec now;
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) {
    return false;
  }
  long long seconds = static_cast<long long>(now.tv_sec) + g_utc_offset.load();
  long long days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
  long long of_day = seconds - days * 86400;
  out->weekday = static_cast<int>((days % 7 + 11) % 7);  // 1970-01-01 was a Thursday
  // Days since 1970-01-01 to a civil date, in eras of 400 years that begin on 1 March.
  long long z = days + 719468;
  long long era = (z >= 0 ? z : z - 146096) / 146097;
  long long day_of_era = z - era * 146097;
  long long year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  long long day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  long long month_index = (5 * day_of_year + 2) / 153;
  out->day = static_cast<int>(day_of_year - (153 * month_index + 2) / 5 + 1);
  out->month = static_cast<int>(month_index < 10 ? month_index + 3 : month_index - 9);
  out->year = static_cast<int>(year_of_era + era * 400 + (out->month <= 2 ? 1 : 0));
  out->hour = static_cast<int>(of_day / 3600);
  out->minute = static_cast<int>(of_day / 60 % 60);
  out->second = static_cast<int>(of_day % 60);
  return true;
}

void RunBoundedAfterFault(void (*work)(), unsigned timeout_ms) {
  if (g_ending_by_exit.load()) {
    work();
    return;
  }
  pid_t child = _Fork();
  if (child == 0) {
    // The child's one thread writes on the reporter's behalf.
    fault::HandOverReport(fault::CurrentThread());
    work();
    _exit(0);
  }
  if (child < 0) {
    return;
  }
  constexpr unsigned kPollMs = 10;
  for (unsigned waited = 0;; waited += kPollMs) {
    int status = 0;
    pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child || (done < 0 && errno != EINTR)) {
      return;
    }
    if (waited >= timeout_ms) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return;
    }
    struct timespec pause_for = {0, static_cast<long>(kPollMs) * 1000 * 1000};
    nanosleep(&pause_for, nullptr);
  }
}

void TerminateNow(int code) {
  _exit(code);
}

}  // namespace platform

namespace {

// Every thread that the library starts gets an alternate signal stack of its own, so that a
// stack overflow there still reaches the fault handler; without one the kernel can only kill
// the process. The program exports pthread_create (see CMakeLists.txt), so the library's
// threads start here.
constexpr size_t kThreadAlternateStack = 256 * 1024;  // as the main thread's

struct ThreadStart {
  void* (*routine)(void*);
  void* argument;
};

class ThreadAlternateStack {
 public:
  ThreadAlternateStack() {
    void* memory = mmap(nullptr, kThreadAlternateStack, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
      return;
    }
    stack_t stack = {};
    stack.ss_sp = memory;
    stack.ss_size = kThreadAlternateStack;
    if (sigaltstack(&stack, nullptr) != 0) {
      munmap(memory, kThreadAlternateStack);
      return;
    }
    memory_ = memory;
  }
  ~ThreadAlternateStack() {
    if (memory_ == nullptr) {
      return;
    }
    stack_t off = {};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    munmap(memory_, kThreadAlternateStack);
  }
  ThreadAlternateStack(const ThreadAlternateStack&) = delete;
  ThreadAlternateStack& operator=(const ThreadAlternateStack&) = delete;

 private:
  void* memory_ = nullptr;
};

void* StartWithAlternateStack(void* start) {
  ThreadStart copy = *static_cast<ThreadStart*>(start);
  delete static_cast<ThreadStart*>(start);
  ThreadAlternateStack stack;
  return copy.routine(copy.argument);
}

using CreateThread = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                              void* (*routine)(void*), void* argument) {
  static const CreateThread create =
      reinterpret_cast<CreateThread>(dlsym(RTLD_NEXT, "pthread_create"));
  if (create == nullptr) {
    return EAGAIN;
  }
  ThreadStart* start = new (std::nothrow) ThreadStart{routine, argument};
  if (start == nullptr) {
    return EAGAIN;
  }
  int result = create(thread, attributes, StartWithAlternateStack, start);
  if (result != 0) {
    delete start;
  }
  return result;
}
