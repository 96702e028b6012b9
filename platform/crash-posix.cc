// platform/crash.h for POSIX. Only POSIX-specific code belongs in this file.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/crash.h"
#include "platform/crash_internal.h"
#include "platform/local_time_internal.h"
#include "platform/support-posix.h"

namespace platform {

namespace {

long g_main_thread = 0;

// Large enough for the formatter and the sanitizers' own frames.
alignas(16) char g_alternate_stack[256 * 1024];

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

void OnFault(int signal_number) {
  fault::ReportAndEnd(SignalName(signal_number));
}

// An exit that the library starts inside one of its calls is a fault: the run was cut short.
// Registered anew before every call, so that it runs before every exit handler registered until
// then: the library's destructors, and those of the statics the record's writer needs. Any
// other exit waits while another thread reports: the process ends with the report's code.
void OnExit() {
  if (fault::CallsInProgress() > 0) {
    fault::NoteEndingByExit();
    fault::ReportAndEnd("exit()");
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

// The alternate stack leaves the report room on the faulting thread itself.
void RunReport() {
  RunReportNow();
}

// An exit handler more per call, a few bytes each: a run makes few calls but for its flashes.
void SetUpForCall() {
  atexit(OnExit);
  NoteUtcOffset();
}

void PutHandlersBack() {
  if (CurrentThread() == g_main_thread) {
    UseAlternateStack();
  }
  SetHandlers();
}

}  // namespace fault

void NameFault(unsigned long code, char (&name)[64]) {
  const int signal_number = static_cast<int>(code);
  bool named = false;
  for (int fault_signal : kFaultSignals) {
    named = named || fault_signal == signal_number;
  }
  if (named) {
    snprintf(name, sizeof(name), "%s (signal %lu)", SignalName(signal_number), code);
  } else {
    snprintf(name, sizeof(name), "signal %lu", code);
  }
}

void InstallFaultHandlers(FaultReport report, FaultPreparation prepare, int code) {
  fault::Install(report, prepare, code);
  g_main_thread = fault::CurrentThread();
  NoteUtcOffset();
  UseAlternateStack();
  SetHandlers();
}

RawStream StandardOutputStream() {
  return STDOUT_FILENO;
}

RawStream StandardErrorStream() {
  return STDERR_FILENO;
}

void RawWrite(RawStream stream, const char* bytes, size_t count) {
  if (stream == kNoRawStream) {
    return;
  }
  WriteAll(static_cast<int>(stream), bytes, count);
}

void RunBoundedAfterFault(void (*work)(), unsigned timeout_ms) {
  if (fault::EndingByExit()) {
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
