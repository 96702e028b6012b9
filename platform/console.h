// The console window: its title, geometry and colours, on the standard output handle. Built
// apart from the rest of the layer and linked into the program alone, so that unit tests link a
// recording fake (tests/fake_console.cc) instead. On the host build there is no such console:
// ReadConsoleState fails and nothing is ever changed.
#ifndef FLINTMERE_PLATFORM_CONSOLE_H_
#define FLINTMERE_PLATFORM_CONSOLE_H_

#include <cstdint>

namespace platform {

void SetTitle(const char16_t* title);

struct ConsoleState {
  int16_t buffer_columns;
  int16_t buffer_rows;
  uint16_t attributes;
  int16_t window_left;
  int16_t window_top;
  int16_t window_right;
  int16_t window_bottom;
};
void* GetStandardOutputHandle();
bool ReadConsoleState(void* handle, ConsoleState* state);
void SetConsoleWindow(void* handle, int16_t left, int16_t top, int16_t right, int16_t bottom);
void SetConsoleBufferSize(void* handle, int16_t columns, int16_t rows);
void SetConsoleAttributes(void* handle, uint16_t attributes);

}  // namespace platform

#endif  // FLINTMERE_PLATFORM_CONSOLE_H_
