// POSIX host build of the platform layer. Only POSIX-specific code belongs in this file.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "platform/standard_streams.h"
#include "platform/tool_files.h"
#include "platform/utf8.h"

namespace platform {

const char16_t kPathSeparator = u'/';

namespace {

bool CopyOut(const std::u16string& text, char16_t* buffer, size_t capacity) {
  if (capacity == 0) {
    return false;
  }
  if (text.size() + 1 > capacity) {
    buffer[0] = 0;
    return false;
  }
  text.copy(buffer, text.size());
  buffer[text.size()] = 0;
  return true;
}

}  // namespace

void InitializeProcess() {
  OpenMissingStandardStreams();
  // A reader that went away (`flintmere | head`) must not end a run between two flashes: errors
  // writing standard output are ignored, like every other write error of the console.
  signal(SIGPIPE, SIG_IGN);
  // One byte per read: an answer waited for is then never hidden in the C library's buffer.
  std::setvbuf(stdin, nullptr, _IONBF, 0);
}

bool GetExecutablePath(char16_t* buffer, size_t capacity) {
  std::string path(4096, '\0');
  ssize_t n = readlink("/proc/self/exe", &path[0], path.size());
  if (n <= 0 || static_cast<size_t>(n) >= path.size()) {
    if (capacity > 0) {
      buffer[0] = 0;
    }
    return false;
  }
  path.resize(static_cast<size_t>(n));
  return CopyOut(Utf8ToUtf16(path), buffer, capacity);
}

// A test points SystemDrive at a temporary folder; otherwise the log lives under /velsystem.
void GetSystemDrive(char16_t* buffer, size_t capacity) {
  const char* drive = std::getenv("SystemDrive");
  CopyOut(drive != nullptr ? Utf8ToUtf16(drive) : std::u16string(), buffer, capacity);
}

void CreateFolder(const char16_t* path) {
  CreateToolFolder(path);
}

void* FindExport(void* library, const char* name) {
  return dlsym(library, name);
}

void SetTitle(const char16_t*) {}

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
  while (count > 0) {
    ssize_t n = write(file->fd, bytes, count);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return;  // write errors on the log are ignored by design
    }
    bytes += n;
    count -= static_cast<size_t>(n);
  }
}

void CloseLogFile(LogFile* file) {
  close(file->fd);
  delete file;
}

bool GetLocalTime(LocalTime* out) {
  time_t now = time(nullptr);
  struct tm tm;
  if (now == static_cast<time_t>(-1) || localtime_r(&now, &tm) == nullptr) {
    return false;
  }
  out->year = tm.tm_year + 1900;
  out->month = tm.tm_mon + 1;
  out->day = tm.tm_mday;
  out->weekday = tm.tm_wday;
  out->hour = tm.tm_hour;
  out->minute = tm.tm_min;
  out->second = tm.tm_sec;
  return true;
}

}  // namespace platform
