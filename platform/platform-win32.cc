// Win32 implementation of the platform layer. Only Windows-specific code belongs in this file.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/libraries.h"
#include "platform/platform.h"
#include "platform/standard_streams.h"
#include "platform/tool_files.h"

namespace platform {

const char16_t kPathSeparator = u'\\';

namespace {

const wchar_t* W(const char16_t* text) {
  return reinterpret_cast<const wchar_t*>(text);
}
wchar_t* W(char16_t* text) {
  return reinterpret_cast<wchar_t*>(text);
}

}  // namespace

void InitializeProcess() {
  OpenMissingStandardStreams();
  // Console and log bytes are produced exactly by the tool; the C library must not add CRs.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stdin), _O_BINARY);
  // A candidate library with a missing dependency must fail quietly, not raise a dialog box.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  RestrictLibrarySearch();
}

bool GetExecutablePath(char16_t* buffer, size_t capacity) {
  if (capacity == 0) {
    return false;
  }
  DWORD n = GetModuleFileNameW(GetModuleHandleW(nullptr), W(buffer), static_cast<DWORD>(capacity));
  if (n == 0 || n >= capacity) {
    buffer[0] = 0;  // a truncated path would name another folder
    return false;
  }
  return true;
}

void GetSystemDrive(char16_t* buffer, size_t capacity) {
  if (capacity == 0) {
    return;
  }
  buffer[0] = 0;
  wchar_t system[MAX_PATH] = L"";
  UINT n = GetSystemDirectoryW(system, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) {
    return;
  }
  wchar_t drive[_MAX_DRIVE] = L"";
  if (_wsplitpath_s(system, drive, _MAX_DRIVE, nullptr, 0, nullptr, 0, nullptr, 0) != 0) {
    return;
  }
  size_t length = wcslen(drive);
  if (length + 1 <= capacity) {
    std::memcpy(buffer, drive, (length + 1) * sizeof(wchar_t));
  }
}

void CreateFolder(const char16_t* path) {
  CreateToolFolder(path);
}

void* FindExport(void* library, const char* name) {
  FARPROC address = GetProcAddress(static_cast<HMODULE>(library), name);
  void* result = nullptr;
  static_assert(sizeof(result) == sizeof(address), "function and data pointers differ");
  std::memcpy(&result, &address, sizeof(result));
  return result;
}

void SetTitle(const char16_t* title) {
  SetConsoleTitleW(W(title));
}

struct LogFile {
  FILE* stream;
};

LogFile* OpenLogFile(const char16_t* path, unsigned long* error) {
  HANDLE handle = static_cast<HANDLE>(OpenToolFileHandle(path, error));
  if (handle == nullptr) {
    return nullptr;
  }
  // The checked handle, written through the C library as before: appending, byte for byte.
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_APPEND | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    *error = EMFILE;
    return nullptr;
  }
  FILE* stream = _fdopen(fd, "ab");
  if (stream == nullptr) {
    *error = static_cast<unsigned long>(errno);
    _close(fd);
    return nullptr;
  }
  return new LogFile{stream};
}

void WriteLogFile(LogFile* file, const char* bytes, size_t count) {
  std::fwrite(bytes, 1, count, file->stream);
  std::fflush(file->stream);
}

void CloseLogFile(LogFile* file) {
  std::fclose(file->stream);
  delete file;
}

bool GetLocalTime(LocalTime* out) {
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  out->year = now.wYear;
  out->month = now.wMonth;
  out->day = now.wDay;
  out->weekday = now.wDayOfWeek;
  out->hour = now.wHour;
  out->minute = now.wMinute;
  out->second = now.wSecond;
  return true;
}

}  // namespace platform
