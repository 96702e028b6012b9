// platform/crash.h for POSIX. Only POSIX-specific code belongs in this file.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <initializer_list>

#include "platform/crash.h"

namespace platform {

namespace {

FaultReport g_report = nullptr;
int g_code = 0;
std::atomic<bool> g_reporting(false);

// Large enough for the formatter and the sanitizers' own frames.
alignas(16) char g_alternate_stack[256 * 1024];

void OnFault(int) {
  if (!g_reporting.exchange(true) && g_report != nullptr) {
    g_report();
  }
  _exit(g_code);
}

}  // namespace

void InstallFaultHandlers(FaultReport report, int code) {
  g_report = report;
  g_code = code;
  stack_t stack = {};
  stack.ss_sp = g_alternate_stack;
  stack.ss_size = sizeof(g_alternate_stack);
  sigaltstack(&stack, nullptr);
  struct sigaction action = {};
  action.sa_handler = OnFault;
  action.sa_flags = SA_ONSTACK;
  sigfillset(&action.sa_mask);
  for (int signal_number : {SIGSEGV, SIGBUS, SIGABRT}) {
    sigaction(signal_number, &action, nullptr);
  }
}

void TerminateNow(int code) {
  _exit(code);
}

}  // namespace platform
