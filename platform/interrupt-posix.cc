// POSIX interrupt handling. Only POSIX-specific code belongs in this file.
#include <signal.h>

#include <initializer_list>

#include "platform/interrupt.h"

namespace platform {

namespace {

volatile sig_atomic_t g_interrupted = 0;

void OnInterrupt(int) {
  g_interrupted = 1;
}

}  // namespace

void HoldInterrupts() {
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  action.sa_flags = 0;  // no SA_RESTART: a read waiting for an answer returns at once
  sigemptyset(&action.sa_mask);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    sigaction(signal_number, &action, nullptr);
  }
}

bool InterruptRequested() {
  return g_interrupted != 0;
}

// Every end of the process that POSIX can deliver as a signal is held: nothing is forced.
void SetForcedEndReport(ForcedEndReport) {}
void SetWritingFirmware(bool) {}

}  // namespace platform
