// platform/files.h for POSIX. Only POSIX-specific code belongs in this file.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "platform/support-posix.h"
#include "platform/utf8.h"

namespace platform {

// Answers questions about paths and moves whole files with plain POSIX calls. Paths arrive as
// UTF-16 and go to the system as UTF-8, and paths the system reports are converted back. No state
// is kept between calls, and a descriptor opened here is closed before its function returns. The
// private folder is made inside whatever TemporaryFolder yields, and whole-file writes go through
// WriteAll.
const char16_t kPathSeparator = u'/';

std::u16string FullPath(const char16_t* path) {
  // Given a null buffer, realpath allocates the result, hence the free below. It fails when part
  // of the path is missing; the fallback then only joins text and leaves links and ".." as they
  // are.
  if (char* resolved = realpath(Utf16ToUtf8(path).c_str(), nullptr)) {
    std::u16string full = Utf8ToUtf16(resolved);
    std::free(resolved);
    return full;
  }
  if (path[0] == u'/') {
    return path;
  }
  std::string folder(4096, '\0');
  if (getcwd(&folder[0], folder.size()) == nullptr) {
    return path;
  }
  // Cut at getcwd's terminator, or the zero padding would end up between folder and name.
  folder.resize(folder.find('\0'));
  return Utf8ToUtf16(folder) + u"/" + path;
}

bool IsRegularFile(const char16_t* path) {
  struct stat status;
  return stat(Utf16ToUtf8(path).c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool IsFolder(const char16_t* path) {
  struct stat status;
  return stat(Utf16ToUtf8(path).c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool PathExists(const char16_t* path) {
  struct stat status;
  return lstat(Utf16ToUtf8(path).c_str(), &status) == 0;
}

std::u16string TemporaryFolder() {
  const char* folder = std::getenv("TMPDIR");
  std::string text = folder != nullptr && folder[0] != 0 ? folder : "/tmp";
  // "/var/tmp//" becomes "/var/tmp", while a lone "/" stays, being the root.
  while (text.size() > 1 && text.back() == '/') {
    text.pop_back();
  }
  return Utf8ToUtf16(text);
}

void RemoveFile(const char16_t* path) {
  unlink(Utf16ToUtf8(path).c_str());
}

std::u16string CreatePrivateFolder() {
  std::string pattern = Utf16ToUtf8(TemporaryFolder().c_str()) + "/flintmere-check-XXXXXX";
  // mkdtemp replaces the X's in place, so `pattern` holds the real name afterwards.
  if (mkdtemp(&pattern[0]) == nullptr) {
    return std::u16string();
  }
  return Utf8ToUtf16(pattern);
}

void RemoveFolder(const char16_t* path) {
  rmdir(Utf16ToUtf8(path).c_str());
}

bool ReadWholeFile(const char16_t* path, size_t most, std::string* bytes) {
  int fd = open(Utf16ToUtf8(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    return false;
  }
  struct stat status;
  // Asked of the open descriptor, not the path, so the answer concerns the very file that is read.
  bool read_all = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  bytes->clear();
  char buffer[65536];
  // With `most` 10 the loop stops at 11 bytes; a 10-byte file takes one more read, which returns 0
  // and confirms the end.
  while (read_all && bytes->size() <= most) {
    size_t take =
        most + 1 - bytes->size() < sizeof(buffer) ? most + 1 - bytes->size() : sizeof(buffer);
    ssize_t n = read(fd, buffer, take);
    if (n <= 0) {
      read_all = n == 0;
      break;
    }
    bytes->append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return read_all;
}

bool WriteWholeFile(const char16_t* path, const std::string& bytes) {
  int fd = open(Utf16ToUtf8(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    return false;
  }
  bool written = WriteAll(fd, bytes.data(), bytes.size());
  // close stands first so that it runs after a failed write too; it can also report a write error
  // that surfaced late.
  return close(fd) == 0 && written;
}

bool WriteAll(int fd, const char* bytes, size_t count) {
  while (count > 0) {
    ssize_t n = write(fd, bytes, count);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    bytes += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace platform
