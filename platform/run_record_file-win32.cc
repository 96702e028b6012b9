// platform/run_record_file.h for Windows. Only Windows-specific code belongs in this file.
#include <windows.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/run_record_file.h"
#include "platform/tool_files.h"

namespace platform {

struct RecordFile {
  HANDLE folder;
  HANDLE file;
  std::u16string temporary;
  std::u16string path;
  bool failed;
};

namespace {

const wchar_t* W(const char16_t* text) {
  return reinterpret_cast<const wchar_t*>(text);
}

std::u16string FinalPath(HANDLE handle) {
  std::vector<wchar_t> buffer(MAX_PATH + 8);
  for (int attempt = 0; attempt < 2; ++attempt) {
    DWORD n = GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) {
      return std::u16string();
    }
    if (n < buffer.size()) {
      return std::u16string(reinterpret_cast<const char16_t*>(buffer.data()), n);
    }
    buffer.resize(n + 1);
  }
  return std::u16string();
}

unsigned long Refusal(HANDLE handle, const std::u16string& expected, bool want_folder) {
  OpenedFileFacts facts = {};
  facts.is_disk_file = GetFileType(handle) == FILE_TYPE_DISK;
  BY_HANDLE_FILE_INFORMATION information;
  facts.has_information = GetFileInformationByHandle(handle, &information) != 0;
  if (facts.has_information) {
    facts.attributes = information.dwFileAttributes;
    facts.links = information.nNumberOfLinks;
  }
  facts.final_path_is_expected = IsSameFinalPath(FinalPath(handle), expected);
  return RefuseOpenedFile(facts, want_folder);
}

// The folder, checked as the log's folders are, and held open without delete sharing so that
// it cannot be renamed or swapped for a link while the record is written.
HANDLE OpenCheckedFolder(const std::u16string& folder, unsigned long* error) {
  HANDLE handle = CreateFileW(W(folder.c_str()), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    *error = ErrnoForWin32Error(GetLastError());
    return nullptr;
  }
  if (unsigned long refusal = Refusal(handle, folder, true)) {
    CloseHandle(handle);
    *error = refusal;
    return nullptr;
  }
  return handle;
}

}  // namespace

RecordFile* CreateRecordFile(const char16_t* path, unsigned long* error) {
  ToolPath parts;
  if (!SplitToolPath(path, kPathSeparator, &parts)) {
    *error = ErrnoForWin32Error(ERROR_BAD_PATHNAME);
    return nullptr;
  }
  std::u16string folder = parts.root;
  HANDLE held[2] = {nullptr, nullptr};
  for (int i = 0; i < 2; ++i) {
    folder += kPathSeparator;
    folder += parts.folders[i];
    held[i] = OpenCheckedFolder(folder, error);
    if (held[i] == nullptr) {
      if (i == 1) {
        CloseHandle(held[0]);
      }
      return nullptr;
    }
  }
  CloseHandle(held[0]);
  std::u16string name_prefix = folder + kPathSeparator + u"." + parts.name + u".";
  std::u16string pid = u"";
  for (char c : std::to_string(CurrentProcessId())) {
    pid += static_cast<char16_t>(c);
  }
  // A name that no other run uses; one left by a run that died is passed over.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::u16string temporary = name_prefix + pid + u"." +
                               static_cast<char16_t>(u'0' + attempt / 10) +
                               static_cast<char16_t>(u'0' + attempt % 10) + u".tmp";
    HANDLE file = CreateFileW(W(temporary.c_str()), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      return new RecordFile{held[1], file, temporary, path, false};
    }
    if (GetLastError() != ERROR_FILE_EXISTS) {
      break;
    }
  }
  *error = ErrnoForWin32Error(GetLastError());
  CloseHandle(held[1]);
  return nullptr;
}

bool WriteRecordFile(RecordFile* file, const char* bytes, size_t count) {
  while (!file->failed && count > 0) {
    DWORD chunk = count > 0x10000000 ? 0x10000000 : static_cast<DWORD>(count);
    DWORD written = 0;
    if (!WriteFile(file->file, bytes, chunk, &written, nullptr) || written == 0) {
      file->failed = true;
      break;
    }
    bytes += written;
    count -= written;
  }
  return !file->failed;
}

bool CommitRecordFile(RecordFile* file) {
  bool ok = !file->failed;
  if (!CloseHandle(file->file)) {
    ok = false;
  }
  // A link at the record's name is replaced itself; it is never written through.
  if (ok && !MoveFileExW(W(file->temporary.c_str()), W(file->path.c_str()),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    ok = false;
  }
  if (!ok) {
    DeleteFileW(W(file->temporary.c_str()));
  }
  CloseHandle(file->folder);
  delete file;
  return ok;
}

void DiscardRecordFile(RecordFile* file) {
  file->failed = true;
  CommitRecordFile(file);
}

bool GetLocalTimeAndOffset(LocalTime* out, int* utc_offset_minutes) {
  SYSTEMTIME utc;
  SYSTEMTIME local;
  GetSystemTime(&utc);
  if (!SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) {
    return false;
  }
  FILETIME utc_file;
  FILETIME local_file;
  if (!SystemTimeToFileTime(&utc, &utc_file) || !SystemTimeToFileTime(&local, &local_file)) {
    return false;
  }
  auto ticks = [](const FILETIME& f) {
    return static_cast<long long>((static_cast<unsigned long long>(f.dwHighDateTime) << 32) |
                                  f.dwLowDateTime);
  };
  // 100-ns ticks; both come from one instant, so the difference is whole minutes.
  long long difference = ticks(local_file) - ticks(utc_file);
  *utc_offset_minutes = static_cast<int>(difference / (60LL * 10000000LL));
  out->year = local.wYear;
  out->month = local.wMonth;
  out->day = local.wDay;
  out->weekday = local.wDayOfWeek;
  out->hour = local.wHour;
  out->minute = local.wMinute;
  out->second = local.wSecond;
  return true;
}

}  // namespace platform
