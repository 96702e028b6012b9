// platform/console_input.h for Windows. Only Windows-specific code belongs in this file.
#include <windows.h>

#include "platform/console_input.h"
#include "platform/interrupt_win32.h"

namespace platform {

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
