// platform/console.h for Windows. Only Windows-specific code belongs in this file.
#include <windows.h>

#include "platform/console.h"
#include "platform/console_internal.h"
#include "platform/support-win32.h"

namespace platform {

// Passes title, geometry and colour requests straight to the Windows console calls. Only
// ReadConsoleState reports failure; the setters drop the result, so a refused change goes
// unnoticed by the caller.
void SetTitle(const char16_t* title) {
  SetConsoleTitleW(W(title));
}

void* GetStandardOutputHandle() {
  return GetStdHandle(STD_OUTPUT_HANDLE);
}

bool ReadConsoleState(void* handle, ConsoleState* state) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  // Fails when the handle is no console screen buffer, for instance when output goes to a file;
  // `state` is then left untouched.
  if (!GetConsoleScreenBufferInfo(static_cast<HANDLE>(handle), &info)) {
    return false;
  }
  state->buffer_columns = info.dwSize.X;
  state->buffer_rows = info.dwSize.Y;
  state->attributes = info.wAttributes;
  state->window_left = info.srWindow.Left;
  state->window_top = info.srWindow.Top;
  state->window_right = info.srWindow.Right;
  state->window_bottom = info.srWindow.Bottom;
  return true;
}

void SetConsoleWindow(void* handle, int16_t left, int16_t top, int16_t right, int16_t bottom) {
  SMALL_RECT rect = {left, top, right, bottom};
  // TRUE makes the corners absolute buffer positions, both inclusive: left 0 and right 79 show 80
  // columns.
  SetConsoleWindowInfo(static_cast<HANDLE>(handle), TRUE, &rect);
}

void SetConsoleBufferSize(void* handle, int16_t columns, int16_t rows) {
  COORD size = {columns, rows};
  SetConsoleScreenBufferSize(static_cast<HANDLE>(handle), size);
}

void SetConsoleAttributes(void* handle, uint16_t attributes) {
  SetConsoleTextAttribute(static_cast<HANDLE>(handle), attributes);
}

}  // namespace platform
