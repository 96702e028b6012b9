// POSIX side of reading standard input. Only POSIX-specific code belongs in this file.
#include "platform/console_input.h"

namespace platform {

// A terminal's end of input (Ctrl+D) is the terminal driver's business: read() returns 0.
bool StandardInputIsConsole() {
  return false;
}

// A signal handler has run before the interrupted read returns: nothing to wait for.
void NoteInputEnded() {}

}  // namespace platform
