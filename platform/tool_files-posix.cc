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

void CreateToolFolder(const char16_t* path, bool /*log_folder*/) {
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
  std::string bytes = Utf16ToUtf8(name.c_str());
  if (mkdirat(fd, bytes.c_str(), 0755) == 0) {
    // A umask that leaves the group write would make the tool refuse its own folder.
    int created = openat(fd, bytes.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info;
    if (created >= 0 && fstat(created, &info) == 0 && (info.st_mode & 022) != 0) {
      fchmod(created, info.st_mode & 0755);
    }
    if (created >= 0) {
      close(created);
    }
  }
  close(fd);
}

namespace {

// Opens the file once more when it vanished between the two tries, as a racer may make it.
constexpr int kOpenTries = 3;

// Only the owner may open the log or the lock: an account that could open either could hold a
// lock on it and keep every flashing run from flashing, or from logging.
constexpr mode_t kToolFileMode = 0600;

int OpenFileAt(int folder, const std::string& name, int flags, bool* created) {
  for (int attempt = 0; attempt < kOpenTries; ++attempt) {
    // Created new, or else opened as it is: O_EXCL never follows a link, even one that leads
    // nowhere, so nothing is ever made where a link points.
    int fd = openat(folder, name.c_str(), flags | O_CREAT | O_EXCL, kToolFileMode);
    if (fd >= 0 || errno != EEXIST) {
      *created = fd >= 0;
      return fd;
    }
    fd = openat(folder, name.c_str(), flags);
    if (fd >= 0 || errno != ENOENT) {
      *created = false;
      return fd;
    }
  }
  return -1;
}

// Whether `name` in `folder` leads to the file of `opened` and is its one link.
bool IsOnlyName(int folder, const std::string& name, const struct stat& opened) {
  struct stat named;
  return fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         named.st_dev == opened.st_dev && named.st_ino == opened.st_ino && named.st_nlink == 1;
}

// The checks on an opened file. The link count is read by name in the log folder, in the call
// that tells which file the name leads to, before and after it is read on the descriptor: the
// file is used only when its only name is there throughout, so a hard link made or removed
// around the open is never written. (A lookup may still see a name that an unlink is removing
// while the count already fell; three reads in a row make that moment hard to hit.)
int RefuseFile(int folder, const std::string& name, int fd) {
  struct stat opened;
  if (fstat(fd, &opened) != 0) {
    return errno;
  }
  if (!S_ISREG(opened.st_mode)) {
    return EINVAL;
  }
  if (!IsOnlyName(folder, name, opened)) {
    return EMLINK;
  }
  struct stat again;
  if (fstat(fd, &again) != 0 || again.st_nlink != 1 ||
      again.st_ctim.tv_sec != opened.st_ctim.tv_sec ||
      again.st_ctim.tv_nsec != opened.st_ctim.tv_nsec || !IsOnlyName(folder, name, again)) {
    return EMLINK;
  }
  // A file that another account owns it may open again whatever its mode says: refused like a
  // folder of another's. One left open to others by an older run is closed to them.
  if (opened.st_uid != 0 && opened.st_uid != geteuid()) {
    return static_cast<int>(kUntrustedFolder);
  }
  if ((opened.st_mode & 077) != 0 && fchmod(fd, opened.st_mode & kToolFileMode) != 0) {
    return errno;
  }
  // Opened without blocking so that a FIFO cannot hang the run; a regular file's writes block.
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return errno;
  }
  return 0;
}

// Removes what this run created under `name`, as long as the name still leads to it.
void RemoveCreated(int folder, const std::string& name, int fd) {
  struct stat opened;
  struct stat named;
  if (fstat(fd, &opened) == 0 && fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
    unlinkat(folder, name.c_str(), 0);
  }
}

int OpenCheckedFolderAt(int parent, const std::u16string& name) {
  int fd = OpenFolderAt(parent, name);
  if (fd < 0) {
    return -1;
  }
  struct stat info;
  int refusal = fstat(fd, &info) != 0
                    ? errno
                    : static_cast<int>(RefuseFolderOwner(static_cast<uint32_t>(info.st_uid),
                                                         static_cast<uint32_t>(info.st_mode),
                                                         static_cast<uint32_t>(geteuid())));
  if (refusal != 0) {
    close(fd);
    errno = refusal;
    return -1;
  }
  return fd;
}

}  // namespace

int OpenToolFolder(const ToolPath& parts, unsigned long* error) {
  // The root is the system drive's folder, trusted as it is.
  std::string root = parts.root.empty() ? "/" : Utf16ToUtf8(parts.root.c_str());
  int folder = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (const std::u16string& name : parts.folders) {
    if (folder < 0) {
      break;
    }
    int next = OpenCheckedFolderAt(folder, name);
    int saved = errno;
    close(folder);
    errno = saved;
    folder = next;
  }
  if (folder < 0) {
    return Fail(error, errno);
  }
  return folder;
}

namespace {

int OpenUnremembered(const char16_t* path, int access, unsigned long* error) {
  const int file_flags = access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  ToolPath parts;
  if (!SplitToolPath(path, kPathSeparator, &parts)) {
    // Not below two folders: no log folder to check it in, so the file is not used.
    return Fail(error, ENOENT);
  }
  int folder = OpenToolFolder(parts, error);
  if (folder < 0) {
    return -1;
  }
  std::string name = Utf16ToUtf8(parts.name.c_str());
  bool created = false;
  int fd = OpenFileAt(folder, name, file_flags, &created);
  if (fd < 0) {
    int saved = errno;
    close(folder);
    return Fail(error, saved);
  }
  int refusal = RefuseFile(folder, name, fd);
  if (refusal != 0 && created) {
    RemoveCreated(folder, name, fd);
  }
  close(folder);
  if (refusal != 0) {
    close(fd);
    return Fail(error, refusal);
  }
  return fd;
}

}  // namespace

int OpenToolFile(const char16_t* path, int access, unsigned long* error) {
  if (unsigned long remembered = RememberedRefusal(path)) {
    return Fail(error, static_cast<int>(remembered));
  }
  int fd = OpenUnremembered(path, access, error);
  if (fd < 0) {
    RememberRefusal(path, *error);
  }
  return fd;
}

}  // namespace platform
