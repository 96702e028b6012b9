// platform/process.h for POSIX. Only POSIX-specific code belongs in this file.
#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/process.h"
#include "platform/process_internal.h"
#include "platform/standard_streams_internal.h"
#include "platform/utf8.h"

namespace platform {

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

unsigned long CurrentProcessId() {
  return static_cast<unsigned long>(getpid());
}

bool ProcessHasEnded(unsigned long process_id) {
  // 0 and what pid_t cannot hold name no single process: kill would reach a group.
  if (process_id == 0 || process_id > 0x7fffffffUL) {
    return false;
  }
  return kill(static_cast<pid_t>(process_id), 0) != 0 && errno == ESRCH;
}

std::u16string HostName() {
  char name[256] = {};
  if (gethostname(name, sizeof(name) - 1) != 0) {
    return std::u16string();
  }
  return Utf8ToUtf16(name);
}

}  // namespace platform
