// platform/log_file.h for POSIX. Only POSIX-specific code belongs in this file.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/files_posix.h"
#include "platform/log_file.h"
#include "platform/tool_files.h"

namespace platform {

struct LogFile {
  int fd;
};

LogFile* OpenLogFile(const char16_t* path, unsigned long* error) {
  int fd = OpenToolFile(path, O_WRONLY | O_APPEND, error);
  if (fd < 0) {
    return nullptr;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Held by another process: reported as Windows reports a sharing violation.
    *error = (errno == EWOULDBLOCK) ? EACCES : static_cast<unsigned long>(errno);
    close(fd);
    return nullptr;
  }
  return new LogFile{fd};
}

void WriteLogFile(LogFile* file, const char* bytes, size_t count) {
  WriteAll(file->fd, bytes, count);  // write errors on the log are ignored by design
}

void CloseLogFile(LogFile* file) {
  close(file->fd);
  delete file;
}

intptr_t LogFileRawStream(const LogFile* file) {
  return file != nullptr ? file->fd : -1;
}

}  // namespace platform
