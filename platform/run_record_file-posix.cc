// platform/run_record_file.h for POSIX. Only POSIX-specific code belongs in this file.
#include <errno.h>
#include <fcntl.h>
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

struct RecordFile {
  int folder;
  int fd;
  std::string temporary;
  std::string name;
  bool failed;
};

RecordFile* CreateRecordFile(const char16_t* path, unsigned long* error) {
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
  std::string name = Utf16ToUtf8(parts.name.c_str());
  // A name that no other run uses; one left by a run that died is passed over.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temporary = "." + name + "." + std::to_string(CurrentProcessId()) + "." +
                            std::to_string(attempt) + ".tmp";
    int fd = openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    0644);
    if (fd >= 0) {
      return new RecordFile{folder, fd, temporary, name, false};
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
  }
  return !file->failed;
}

bool CommitRecordFile(RecordFile* file) {
  bool ok = !file->failed;
  if (close(file->fd) != 0) {
    ok = false;
  }
  // renameat replaces a link at the name itself; it never writes where the link points.
  if (ok &&
      renameat(file->folder, file->temporary.c_str(), file->folder, file->name.c_str()) != 0) {
    ok = false;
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
  CommitRecordFile(file);
}

}  // namespace platform
