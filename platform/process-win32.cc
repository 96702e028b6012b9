// platform/process.h for Windows. Only Windows-specific code belongs in this file.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/libraries_internal.h"
#include "platform/process.h"
#include "platform/process_internal.h"
#include "platform/standard_streams_internal.h"
#include "platform/support-win32.h"

namespace platform {

namespace {}  // namespace

void InitializeProcess() {
  OpenMissingStandardStreams();
  // Console and log bytes are produced exactly by the tool; the C library must not add CRs.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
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

unsigned long CurrentProcessId() {
  return GetCurrentProcessId();
}

bool ProcessHasEnded(unsigned long process_id) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, process_id);
  if (process == nullptr) {
    // No such process; denied access means one that exists.
    return GetLastError() == ERROR_INVALID_PARAMETER;
  }
  // Ended, though a handle somewhere keeps its id taken.
  bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
}

std::u16string HostName() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  if (!GetComputerNameW(name, &size)) {
    return std::u16string();
  }
  return std::u16string(name, name + size);
}

}  // namespace platform
