#include <fcntl.h>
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

bool native_path(const std::u16string& path, std::string* native, std::string* error) {
  if (!sim::utf16_to_utf8(path, native)) {
    *error = "the path is not valid UTF-16";
    return false;
  }
  return true;
}

std::string describe(int error_number) {
  return std::strerror(error_number);
}

bool write_all(int fd, const std::string& data) {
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

ReadStatus read_file(const std::u16string& path, std::size_t max_bytes, std::string* data,
                     std::string* error) {
  std::string native;
  if (!native_path(path, &native, error)) {
    return ReadStatus::kFailed;
  }
  const int fd = ::open(native.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int e = errno;
    *error = describe(e);
    return (e == ENOENT || e == ENOTDIR) ? ReadStatus::kNotFound : ReadStatus::kFailed;
  }
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    *error = describe(errno);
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
      *error = describe(errno);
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

bool write_file_atomically(const std::u16string& path, const std::string& data,
                           std::string* error) {
  std::string native;
  std::string temporary;
  if (!native_path(path, &native, error) ||
      !native_path(temporary_path_for(path), &temporary, error)) {
    return false;
  }
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    *error = "cannot create the temporary file " + temporary + ": " + describe(errno);
    return false;
  }
  // Flushed before the rename, so that a crash never leaves a renamed but empty file.
  bool written = write_all(fd, data) && ::fsync(fd) == 0;
  int e = errno;
  if (::close(fd) != 0 && written) {
    written = false;
    e = errno;
  }
  if (!written) {
    ::unlink(temporary.c_str());
    *error = "cannot write the temporary file " + temporary + ": " + describe(e);
    return false;
  }
  if (::rename(temporary.c_str(), native.c_str()) != 0) {
    e = errno;
    ::unlink(temporary.c_str());
    *error = "cannot replace the file: " + describe(e);
    return false;
  }
  return true;
}

std::u16string temporary_path_for(const std::u16string& path) {
  const std::string pid = std::to_string(::getpid());
  return path + u".tmp-" + std::u16string(pid.begin(), pid.end());
}

bool file_exists(const std::u16string& path) {
  std::string native;
  std::string ignored;
  if (!native_path(path, &native, &ignored)) {
    return false;
  }
  struct stat info;
  return ::stat(native.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void sleep_ms(std::uint32_t milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace sim_os
