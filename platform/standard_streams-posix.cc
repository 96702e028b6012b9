// platform/standard_streams.h for POSIX. Only POSIX-specific code belongs in this file.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/standard_streams.h"

namespace platform {

intptr_t StandardErrorRawStream() {
  return STDERR_FILENO;
}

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

}  // namespace platform
