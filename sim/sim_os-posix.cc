// POSIX only: the host build's half of sim_os.h.
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "sim/sim_os.h"
#include "sim/text.h"

namespace sim_os {
namespace {

bool NativePath(const std::u16string& path, std::string* native, std::string* error) {
  if (!sim::Utf16ToUtf8(path, native)) {
    *error = "the path is not valid UTF-16";
    return false;
  }
  return true;
}

std::string Describe(int error_number) {
  return std::strerror(error_number);
}

bool WriteAll(int fd, const std::string& data) {
  std::size_t written = 0;
  while (written < data.size()) {
    const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    written += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool SystemRandom(unsigned char* buffer, std::size_t size) {
  std::size_t filled = 0;
  while (filled < size) {
    const ssize_t n = ::getrandom(buffer + filled, size - filled, 0);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    filled += static_cast<std::size_t>(n);
  }
  return true;
}

ReadStatus ReadFile(const std::u16string& path, std::size_t max_bytes, std::string* data,
                    std::string* error) {
  std::string native;
  if (!NativePath(path, &native, error)) {
    return ReadStatus::kFailed;
  }
  // Non-blocking, so that opening a FIFO does not wait for a writer; what is not a regular
  // file is refused below before anything is read.
  const int fd = ::open(native.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int e = errno;
    *error = Describe(e);
    return (e == ENOENT || e == ENOTDIR) ? ReadStatus::kNotFound : ReadStatus::kFailed;
  }
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    *error = Describe(errno);
    ::close(fd);
    return ReadStatus::kFailed;
  }
  if (!S_ISREG(info.st_mode)) {
    *error = S_ISDIR(info.st_mode) ? "it is a folder, not a file" : "it is not a regular file";
    ::close(fd);
    return ReadStatus::kFailed;
  }
  std::string content;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      *error = Describe(errno);
      ::close(fd);
      return ReadStatus::kFailed;
    }
    if (n == 0) {
      break;
    }
    if (content.size() + static_cast<std::size_t>(n) > max_bytes) {
      *error = "the file is larger than " + std::to_string(max_bytes) + " bytes";
      ::close(fd);
      return ReadStatus::kFailed;
    }
    content.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  *data = std::move(content);
  return ReadStatus::kOk;
}

bool WriteFileAtomically(const std::u16string& path, const std::string& data, std::string* error) {
  std::string native;
  if (!NativePath(path, &native, error)) {
    return false;
  }
  // A fresh name, created exclusively: a file or link planted at a predictable name could
  // otherwise redirect the write to any file the caller may write.
  std::string temporary;
  int fd = -1;
  int e = EEXIST;
  for (int attempt = 0; attempt < kTemporaryNameAttempts && fd < 0 && e == EEXIST; ++attempt) {
    std::u16string name;
    if (!TemporaryName(path, &name)) {
      *error = "cannot create a temporary file name: " + Describe(errno);
      return false;
    }
    if (!NativePath(name, &temporary, error)) {
      return false;
    }
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    e = errno;
  }
  if (fd < 0) {
    *error = "cannot create the temporary file " + temporary + ": " + Describe(e);
    return false;
  }
  // Flushed before the rename, so that a crash never leaves a renamed but empty file.
  bool written = WriteAll(fd, data) && ::fsync(fd) == 0;
  e = errno;
  if (::close(fd) != 0 && written) {
    written = false;
    e = errno;
  }
  if (!written) {
    ::unlink(temporary.c_str());
    *error = "cannot write the temporary file " + temporary + ": " + Describe(e);
    return false;
  }
  // rename replaces a link at path itself and never writes through it.
  if (::rename(temporary.c_str(), native.c_str()) != 0) {
    e = errno;
    ::unlink(temporary.c_str());
    *error = "cannot replace the file: " + Describe(e);
    return false;
  }
  return true;
}

bool FileExists(const std::u16string& path) {
  std::string native;
  std::string ignored;
  if (!NativePath(path, &native, &ignored)) {
    return false;
  }
  struct stat info;
  return ::stat(native.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void SleepMs(std::uint32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace sim_os
