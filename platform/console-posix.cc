// platform/console.h for POSIX. Only POSIX-specific code belongs in this file.
//
// A terminal has no screen buffer to resize: the console is left as it is, and since the state
// cannot be read, nothing is ever set or restored.
#include "platform/console.h"
#include "platform/console_internal.h"

namespace platform {

void SetTitle(const char16_t*) {}

void* GetStandardOutputHandle() {
  return nullptr;
}
bool ReadConsoleState(void*, ConsoleState*) {
  return false;
}
void SetConsoleWindow(void*, int16_t, int16_t, int16_t, int16_t) {}
void SetConsoleBufferSize(void*, int16_t, int16_t) {}
void SetConsoleAttributes(void*, uint16_t) {}

}  // namespace platform
