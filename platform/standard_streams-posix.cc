// platform/standard_streams.h for POSIX. Only POSIX-specific code belongs in this file.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "platform/interrupt.h"
#include "platform/standard_streams.h"
#include "platform/standard_streams_internal.h"
#include "platform/support-posix.h"

namespace platform {

void OpenMissingStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
      continue;
    }
    int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    // The lowest free number: `fd` itself, since those below it are open by now.
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      close(null);
    }
  }
}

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
