// platform/log_folder.h for POSIX. Only POSIX-specific code belongs in this file.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/log_folder.h"
#include "platform/log_folder_internal.h"
#include "platform/support-posix.h"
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

void CreateFolderIn(const std::u16string& parent, const std::u16string& name, bool /*log_folder*/) {
  int fd =
      open(Utf16ToUtf8(parent.c_str()).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    return;
  }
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

// Only the owner may open the log or the lock: an account that could open either could hold a
// lock on it and keep every flashing run from flashing, or from logging.
constexpr mode_t kToolFileMode = 0600;

int OpenFileAt(int folder, const std::string& name, int flags, bool* created) {
  for (int attempt = 0; attempt < kVanishingFileTries; ++attempt) {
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
int RefusalOfFile(int folder, const std::string& name, int fd) {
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
                    : static_cast<int>(RefusalOfFolderOwner(static_cast<uint32_t>(info.st_uid),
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

struct LogFolder {
  int fd;
};

LogFolder* OpenLogFolder(const ToolPath& parts, unsigned long* error) {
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
    *error = static_cast<unsigned long>(errno);
    return nullptr;
  }
  return new LogFolder{folder};
}

void CloseLogFolder(LogFolder* folder) {
  close(folder->fd);
  delete folder;
}

RawFile OpenToolFileIn(LogFolder* log_folder, const std::u16string& file_name, ToolFileUse use,
                       unsigned long* error, bool* /*in_use*/) {
  const int access = use == ToolFileUse::kLog ? O_WRONLY | O_APPEND : O_RDWR;
  const int file_flags = access | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  const int folder = log_folder->fd;
  std::string name = Utf16ToUtf8(file_name.c_str());
  bool created = false;
  int fd = OpenFileAt(folder, name, file_flags, &created);
  if (fd < 0) {
    return Fail(error, errno);
  }
  int refusal = RefusalOfFile(folder, name, fd);
  if (refusal != 0 && created) {
    RemoveCreated(folder, name, fd);
  }
  if (refusal != 0) {
    close(fd);
    return Fail(error, refusal);
  }
  return fd;
}

std::vector<std::u16string> ListLogFolder(LogFolder* folder) {
  std::vector<std::u16string> names;
  int listed = dup(folder->fd);
  DIR* listing = listed >= 0 ? fdopendir(listed) : nullptr;
  if (listing == nullptr) {
    if (listed >= 0) {
      close(listed);
    }
    return names;
  }
  while (const struct dirent* entry = readdir(listing)) {
    names.push_back(Utf8ToUtf16(entry->d_name));
  }
  closedir(listing);
  return names;
}

void DeletePlainFileIn(LogFolder* folder, const std::u16string& name) {
  std::string bytes = Utf16ToUtf8(name.c_str());
  struct stat info;
  if (fstatat(folder->fd, bytes.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISREG(info.st_mode)) {
    unlinkat(folder->fd, bytes.c_str(), 0);
  }
}

RawFile CreateFileIn(LogFolder* folder, const std::u16string& name, unsigned long* error) {
  int fd = openat(folder->fd, Utf16ToUtf8(name.c_str()).c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  return fd >= 0 ? fd : Fail(error, errno);
}

bool WriteRawFile(RawFile file, const char* bytes, size_t count, unsigned long* error) {
  if (!WriteAll(static_cast<int>(file), bytes, count)) {
    *error = static_cast<unsigned long>(errno);
    return false;
  }
  return true;
}

bool FinishFileIn(LogFolder* folder, RawFile file, const std::u16string& temporary,
                  const std::u16string& name, bool keep, unsigned long* error) {
  std::string from = Utf16ToUtf8(temporary.c_str());
  bool ok = keep;
  if (close(static_cast<int>(file)) != 0 && ok) {
    ok = false;
    *error = static_cast<unsigned long>(errno);
  }
  // renameat replaces a link at the name itself; it never writes where the link points.
  if (ok &&
      renameat(folder->fd, from.c_str(), folder->fd, Utf16ToUtf8(name.c_str()).c_str()) != 0) {
    ok = false;
    *error = static_cast<unsigned long>(errno);
  }
  if (!ok) {
    unlinkat(folder->fd, from.c_str(), 0);
  }
  return ok;
}

bool HoldLockFile(RawFile file, bool* held, unsigned long* error) {
  int fd = static_cast<int>(file);
  int result;
  do {
    result = flock(fd, LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    *held = errno == EWOULDBLOCK;
    *error = static_cast<unsigned long>(errno);
    close(fd);
    return false;
  }
  return true;
}

void ReleaseLockFile(RawFile file) {
  flock(static_cast<int>(file), LOCK_UN);
  close(static_cast<int>(file));
}

// The log: held with flock while it is written.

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
  bool in_use = false;
  int fd = static_cast<int>(OpenToolFile(path, ToolFileUse::kLog, error, &in_use));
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

// flock, nanosleep and write are system calls alone. A lock that this run holds is held on the
// same open file, and taking it again succeeds at once.
void WriteLogFileAtFault(intptr_t stream, const char* bytes, size_t count) {
  if (stream < 0) {
    return;
  }
  int fd = static_cast<int>(stream);
  if (Lock(fd) != 0) {
    return;
  }
  WriteAll(fd, bytes, count);
  if (!HoldsRunLock()) {
    flock(fd, LOCK_UN);
  }
}

}  // namespace platform
