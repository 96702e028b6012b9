// platform/tool_files.h for POSIX. Only POSIX-specific code belongs in this file.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/files.h"
#include "platform/tool_files.h"
#include "platform/utf8.h"

namespace platform {

namespace {

// A folder below `parent`, never through a link.
int OpenFolderAt(int parent, const std::u16string& name) {
  std::string bytes = Utf16ToUtf8(name.c_str());
  int fd = openat(parent, bytes.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat info;
  if (fd < 0 && errno == ENOTDIR &&
      fstatat(parent, bytes.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) {
    errno = ELOOP;  // a link, reported as a link rather than as a file in the folder's place
  }
  return fd;
}

int Fail(unsigned long* error, int code) {
  *error = static_cast<unsigned long>(code);
  return -1;
}

}  // namespace

void CreateToolFolder(const char16_t* path) {
  std::u16string text(path);
  std::u16string parent = ParentFolder(text, kPathSeparator);
  int fd =
      open(Utf16ToUtf8(parent.c_str()).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    return;
  }
  size_t at = text.rfind(kPathSeparator);
  std::u16string name = at == std::u16string::npos ? text : text.substr(at + 1);
  // mkdirat never follows a link in place of the new folder.
  mkdirat(fd, Utf16ToUtf8(name.c_str()).c_str(), 0755);
  close(fd);
}

int OpenToolFile(const char16_t* path, int access, unsigned long* error) {
  const int file_flags = access | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  ToolPath parts;
  int fd;
  if (!SplitToolPath(path, kPathSeparator, &parts)) {
    fd = open(Utf16ToUtf8(path).c_str(), file_flags, 0644);
  } else {
    // The root is the system drive's folder, trusted as it is.
    std::string root = parts.root.empty() ? "/" : Utf16ToUtf8(parts.root.c_str());
    int folder = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const std::u16string& name : parts.folders) {
      if (folder < 0) {
        break;
      }
      int next = OpenFolderAt(folder, name);
      int saved = errno;
      close(folder);
      errno = saved;
      folder = next;
    }
    if (folder < 0) {
      return Fail(error, errno);
    }
    fd = openat(folder, Utf16ToUtf8(parts.name.c_str()).c_str(), file_flags, 0644);
    int saved = errno;
    close(folder);
    errno = saved;
  }
  if (fd < 0) {
    return Fail(error, errno);
  }
  struct stat info;
  int refusal = 0;
  if (fstat(fd, &info) != 0) {
    refusal = errno;
  } else if (!S_ISREG(info.st_mode)) {
    refusal = EINVAL;
  } else if (info.st_nlink != 1) {
    refusal = EMLINK;
  }
  if (refusal == 0) {
    // Opened without blocking so that a FIFO cannot hang the run; a regular file's writes block.
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
      refusal = errno;
    }
  }
  if (refusal != 0) {
    close(fd);
    return Fail(error, refusal);
  }
  return fd;
}

}  // namespace platform
