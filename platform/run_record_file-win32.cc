// platform/run_record_file.h for Windows. Only Windows-specific code belongs in this file.
#include <windows.h>

#include <string>

#include "platform/files.h"
#include "platform/files_win32.h"
#include "platform/process.h"
#include "platform/run_record_file.h"
#include "platform/tool_files.h"

namespace platform {

namespace {

// The temporary records that runs which have ended left in `folder`, named as CreateRecordFile
// names them.
void RemoveEndedRunsTemporaries(void* folder, const std::u16string& name) {
  const unsigned long self = CurrentProcessId();
  for (const std::u16string& found : ListToolFolder(folder)) {
    unsigned long owner = 0;
    if (TemporaryRecordOwner(found, name, &owner) && owner != self && ProcessHasEnded(owner)) {
      DeleteToolFileIn(folder, found);
    }
  }
}

}  // namespace

struct RecordFile {
  HANDLE folder;
  HANDLE file;
  std::u16string folder_path;
  std::u16string temporary;
  std::u16string name;
  bool failed;
  unsigned long error;  // of the first failed write
};

RecordFile* CreateRecordFile(const char16_t* path, unsigned long* error, bool* folder_opened) {
  *folder_opened = false;
  ToolPath parts;
  if (!SplitToolPath(path, kPathSeparator, &parts)) {
    *error = ErrnoForWin32Error(ERROR_BAD_PATHNAME);
    return nullptr;
  }
  // The log's own folder, checked as the log's open checks it; the record is made and renamed
  // relative to its handle, never by a path that a link could lead elsewhere.
  std::u16string folder_path;
  HANDLE folder = static_cast<HANDLE>(OpenToolFolderHandle(parts, &folder_path, error));
  if (folder == nullptr) {
    return nullptr;
  }
  *folder_opened = true;
  RemoveEndedRunsTemporaries(folder, parts.name);
  std::u16string pid;
  for (char c : std::to_string(CurrentProcessId())) {
    pid += static_cast<char16_t>(c);
  }
  // A name that no other run uses; one left by a run that died is passed over.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::u16string temporary = u"." + parts.name + u"." + pid + u"." +
                               static_cast<char16_t>(u'0' + attempt / 10) +
                               static_cast<char16_t>(u'0' + attempt % 10) + u".tmp";
    HANDLE file = static_cast<HANDLE>(CreateToolFileIn(folder, folder_path, temporary, error));
    if (file != nullptr) {
      return new RecordFile{folder, file, folder_path, temporary, parts.name, false, 0};
    }
    if (*error != EEXIST) {
      break;
    }
  }
  CloseHandle(folder);
  return nullptr;
}

bool WriteRecordFile(RecordFile* file, const char* bytes, size_t count) {
  if (!file->failed && !WriteAll(file->file, bytes, count)) {
    file->failed = true;
    file->error = ErrnoForWin32Error(GetLastError());
  }
  return !file->failed;
}

bool CommitRecordFile(RecordFile* file, unsigned long* error) {
  *error = file->error;
  bool ok = !file->failed &&
            ReplaceToolFileIn(file->folder, file->folder_path, file->file, file->name, error);
  if (ok) {
    CloseHandle(file->file);
  } else {
    RemoveToolFileIn(file->folder, file->temporary, file->file);
  }
  CloseHandle(file->folder);
  delete file;
  return ok;
}

void DiscardRecordFile(RecordFile* file) {
  file->failed = true;
  unsigned long error = 0;
  CommitRecordFile(file, &error);
}

}  // namespace platform
