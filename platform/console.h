// The console window: its title, geometry and colours, on the standard output handle. The
// geometry calls are also handed out as a value, ConsoleCalls, so that a test can give
// ui::ConsoleWindow recording stand-ins (tests/fake_console.cc). On the host build there is no
// such console: the state cannot be read and nothing is ever changed.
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

// The geometry calls as one value; SystemConsole() holds the system's own.
struct ConsoleCalls {
  void* (*get_standard_output_handle)();
  bool (*read_state)(void* handle, ConsoleState* state);
  void (*set_window)(void* handle, int16_t left, int16_t top, int16_t right, int16_t bottom);
  void (*set_buffer_size)(void* handle, int16_t columns, int16_t rows);
  void (*set_attributes)(void* handle, uint16_t attributes);
};
const ConsoleCalls& SystemConsole();

}  // namespace platform

#endif  // FLINTMERE_PLATFORM_CONSOLE_H_
