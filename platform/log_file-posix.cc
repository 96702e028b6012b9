// platform/log_file.h for POSIX. Only POSIX-specific code belongs in this file.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include "platform/files_posix.h"
#include "platform/log_file.h"
#include "platform/run_lock.h"
#include "platform/tool_files.h"

namespace platform {

struct LogFile {
  int fd;
  bool locked;
};

namespace {

// A run that is not flashing holds the log only while it writes a message, so that a flashing
// run started beside it (which holds the log from its lock to its end) waits a moment at most;
// it waits that long for such a run itself. A log held for longer is held, as before.
constexpr int kFlashingRunWaitMs = 1000;
constexpr int kOtherRunWaitMs = 50;

// Set once a wait ended with the log still held: until the log is had again, each try is
// one look, so that a run beside a long holder is not slowed at every line. Apart for before
// and after the run lock is taken, so that a flashing run waits once when it has the lock.
bool g_waited_in_vain[2] = {false, false};

// 0, or the error number: EACCES for a log another process holds, as Windows reports a
// sharing violation.
unsigned long Lock(int fd) {
  bool& waited_in_vain = g_waited_in_vain[HoldsRunLock() ? 1 : 0];
  const int wait_ms = waited_in_vain ? 0 : HoldsRunLock() ? kFlashingRunWaitMs : kOtherRunWaitMs;
  for (int waited = 0;; ++waited) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      waited_in_vain = false;
      return 0;
    }
    if (errno == EINTR) {
      continue;
    }
    if (errno != EWOULDBLOCK) {
      return static_cast<unsigned long>(errno);
    }
    if (waited >= wait_ms) {
      waited_in_vain = true;
      return EACCES;
    }
    struct timespec millisecond = {0, 1000 * 1000};
    nanosleep(&millisecond, nullptr);
  }
}

}  // namespace

LogFile* OpenLogFile(const char16_t* path, unsigned long* error) {
  int fd = OpenToolFile(path, O_WRONLY | O_APPEND, error);
  if (fd < 0) {
    return nullptr;
  }
  if (unsigned long refusal = Lock(fd)) {
    *error = refusal;
    close(fd);
    return nullptr;
  }
  return new LogFile{fd, true};
}

void WriteLogFile(LogFile* file, const char* bytes, size_t count) {
  // A flashing run that took the log meanwhile keeps it: this message is not written.
  if (!file->locked && Lock(file->fd) != 0) {
    return;
  }
  file->locked = true;
  WriteAll(file->fd, bytes, count);  // write errors on the log are ignored by design
  if (!HoldsRunLock()) {
    flock(file->fd, LOCK_UN);
    file->locked = false;
  }
}

void CloseLogFile(LogFile* file) {
  close(file->fd);
  delete file;
}

intptr_t LogFileRawStream(const LogFile* file) {
  return file != nullptr ? file->fd : -1;
}

}  // namespace platform
