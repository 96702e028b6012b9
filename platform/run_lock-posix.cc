// platform/run_lock.h for POSIX. Only POSIX-specific code belongs in this file.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/run_lock.h"
#include "platform/tool_files.h"

namespace platform {

struct RunLock {
  int fd;
};

namespace {
bool g_holds = false;
}

bool HoldsRunLock() {
  return g_holds;
}

RunLock* TakeRunLock(const char16_t* lock_file, bool* held, unsigned long* error) {
  *held = false;
  *error = 0;
  int fd = OpenToolFile(lock_file, O_RDWR, error);
  if (fd < 0) {
    return nullptr;
  }
  int result;
  do {
    result = flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    *held = errno == EWOULDBLOCK;
    *error = static_cast<unsigned long>(errno);
    close(fd);
    return nullptr;
  }
  g_holds = true;
  return new RunLock{fd};
}

void ReleaseRunLock(RunLock* lock) {
  if (lock == nullptr) {
    return;
  }
  // The file stays: removing it would let a third run lock a new file while a second one
  // still holds the old.
  g_holds = false;
  flock(lock->fd, LOCK_UN);
  close(lock->fd);
  delete lock;
}

}  // namespace platform
