// platform/console_input.h for POSIX. Only POSIX-specific code belongs in this file.
#include <errno.h>
#include <poll.h>

#include "platform/console_input.h"
#include "platform/interrupt.h"
#include "platform/interrupt_posix.h"

namespace platform {

// A terminal's end of input (Ctrl+D) is the terminal driver's business: read() returns 0.
bool StandardInputIsConsole() {
  return false;
}

// A signal handler has run before the interrupted read returns: nothing to wait for.
void NoteInputEnded() {}

bool AwaitInput() {
  int wake = InterruptWakeDescriptor();
  if (wake < 0) {
    return true;
  }
  struct pollfd fds[2] = {{0, POLLIN, 0}, {wake, POLLIN, 0}};
  for (;;) {
    if (InterruptRequested()) {
      return false;
    }
    int n = poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    // Readable, at end, or in error: the read itself tells which.
    return n < 0 || fds[1].revents == 0;
  }
}

}  // namespace platform
