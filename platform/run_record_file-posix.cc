// platform/run_record_file.h for POSIX. Only POSIX-specific code belongs in this file.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "platform/files.h"
#include "platform/files_posix.h"
#include "platform/process.h"
#include "platform/run_record_file.h"
#include "platform/tool_files.h"
#include "platform/utf8.h"

namespace platform {

namespace {

// The temporary records that runs which have ended left in `folder`: each a regular file (never
// a link followed or removed in place of one), named as CreateRecordFile names them.
void RemoveEndedRunsTemporaries(int folder, const std::string& name) {
  int listed = dup(folder);
  DIR* listing = listed >= 0 ? fdopendir(listed) : nullptr;
  if (listing == nullptr) {
    if (listed >= 0) {
      close(listed);
    }
    return;
  }
  std::u16string record = Utf8ToUtf16(name.c_str());
  const unsigned long self = CurrentProcessId();
  while (const struct dirent* entry = readdir(listing)) {
    unsigned long owner = 0;
    struct stat info;
    if (TemporaryRecordOwner(Utf8ToUtf16(entry->d_name), record, &owner) && owner != self &&
        ProcessHasEnded(owner) && fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(info.st_mode)) {
      unlinkat(folder, entry->d_name, 0);
    }
  }
  closedir(listing);
}

}  // namespace

struct RecordFile {
  int folder;
  int fd;
  std::string temporary;
  std::string name;
  bool failed;
  unsigned long error;  // of the first failed write
};

RecordFile* CreateRecordFile(const char16_t* path, unsigned long* error, bool* folder_opened) {
  *folder_opened = false;
  ToolPath parts;
  if (!SplitToolPath(path, kPathSeparator, &parts)) {
    *error = EINVAL;
    return nullptr;
  }
  // The log's own folder, checked as the log's open checks it.
  int folder = OpenToolFolder(parts, error);
  if (folder < 0) {
    return nullptr;
  }
  *folder_opened = true;
  std::string name = Utf16ToUtf8(parts.name.c_str());
  RemoveEndedRunsTemporaries(folder, name);
  // A name that no other run uses; one left by a run that died is passed over.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temporary = "." + name + "." + std::to_string(CurrentProcessId()) + "." +
                            std::to_string(attempt) + ".tmp";
    int fd = openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    0644);
    if (fd >= 0) {
      return new RecordFile{folder, fd, temporary, name, false, 0};
    }
    if (errno != EEXIST) {
      break;
    }
  }
  *error = static_cast<unsigned long>(errno);
  close(folder);
  return nullptr;
}

bool WriteRecordFile(RecordFile* file, const char* bytes, size_t count) {
  if (!file->failed && !WriteAll(file->fd, bytes, count)) {
    file->failed = true;
    file->error = static_cast<unsigned long>(errno);
  }
  return !file->failed;
}

bool CommitRecordFile(RecordFile* file, unsigned long* error) {
  bool ok = !file->failed;
  *error = file->error;
  if (close(file->fd) != 0 && ok) {
    ok = false;
    *error = static_cast<unsigned long>(errno);
  }
  // renameat replaces a link at the name itself; it never writes where the link points.
  if (ok &&
      renameat(file->folder, file->temporary.c_str(), file->folder, file->name.c_str()) != 0) {
    ok = false;
    *error = static_cast<unsigned long>(errno);
  }
  if (!ok) {
    unlinkat(file->folder, file->temporary.c_str(), 0);
  }
  close(file->folder);
  delete file;
  return ok;
}

void DiscardRecordFile(RecordFile* file) {
  file->failed = true;
  unsigned long error = 0;
  CommitRecordFile(file, &error);
}

}  // namespace platform
