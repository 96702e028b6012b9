// platform/standard_streams.h for Windows. Only Windows-specific code belongs in this file.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include "platform/standard_streams.h"
#include "platform/standard_streams_internal.h"
#include "platform/support-win32.h"

namespace platform {

void OpenMissingStandardStreams() {
  static const DWORD kHandles[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (int fd = 0; fd <= 2; ++fd) {
    HANDLE handle = GetStdHandle(kHandles[fd]);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
      handle = CreateFileW(L"NUL", fd == 0 ? GENERIC_READ : GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
      if (handle != INVALID_HANDLE_VALUE) {
        SetStdHandle(kHandles[fd], handle);
      }
    }
    // The C library took its descriptors from the handles at start-up.
    intptr_t bound = _get_osfhandle(fd);
    if (bound == -1 || bound == -2) {
      int null = _open("NUL", (fd == 0 ? _O_RDONLY : _O_WRONLY) | _O_BINARY);
      if (null >= 0 && null != fd) {
        _dup2(null, fd);
        _close(null);
      }
    }
  }
}

bool StandardInputIsConsole() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

// Ctrl+C cuts a console read short by itself.
bool AwaitInput() {
  return true;
}

void NoteInputEnded() {
  if (StandardInputIsConsole()) {
    WaitForInterrupt(500);
  }
}

}  // namespace platform
