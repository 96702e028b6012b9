// platform/interrupt.h for POSIX. Only POSIX-specific code belongs in this file.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "platform/interrupt.h"
#include "platform/interrupt_internal.h"
#include "platform/support-posix.h"

namespace platform {

namespace {

const int kHeldSignals[] = {
    SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2,
    SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ,
#if defined(SIGPWR)
    SIGPWR,
#endif
};

volatile sig_atomic_t g_interrupted = 0;
bool g_holding = false;
int g_wake[2] = {-1, -1};

void OnInterrupt(int) {
  int saved = errno;
  g_interrupted = 1;
  if (g_wake[1] >= 0) {
    char byte = 1;
    ssize_t written = write(g_wake[1], &byte, 1);
    (void)written;  // full means a wake-up is already pending
  }
  errno = saved;
}

void SetHeldHandlers() {
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  action.sa_flags = 0;  // no SA_RESTART: a read waiting for an answer returns at once
  sigemptyset(&action.sa_mask);
  // Every signal that ends the process by default and can be caught cuts a flash short as
  // surely as Ctrl+C. SIGPIPE stays ignored: a reader that went away is no interrupt.
  for (int signal_number : kHeldSignals) {
    sigaction(signal_number, &action, nullptr);
  }
}

}  // namespace

void HoldInterrupts() {
  if (g_wake[0] < 0 && pipe(g_wake) == 0) {
    for (int fd : g_wake) {
      fcntl(fd, F_SETFD, FD_CLOEXEC);
      fcntl(fd, F_SETFL, O_NONBLOCK);
    }
  }
  g_holding = true;
  SetHeldHandlers();
}

void PutInterruptHoldBack() {
  if (g_holding) {
    SetHeldHandlers();
  }
}

bool InterruptRequested() {
  return g_interrupted != 0;
}

int InterruptWakeDescriptor() {
  return g_wake[0];
}

// Every end of the process that POSIX can deliver as a signal is held: nothing is forced.
void SetForcedEndReport(ForcedEndReport) {}
void SetWritingFirmware(bool) {}

}  // namespace platform
