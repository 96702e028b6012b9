/*
 * Gathers the platform's console functions into one constant table, built on the first call and
 * shared by later ones.
 */
#include "platform/console.h"
#include "platform/console_internal.h"

namespace platform {

const ConsoleCalls& SystemConsole() {
  static const ConsoleCalls calls = {GetStandardOutputHandle, ReadConsoleState, SetConsoleWindow,
                                     SetConsoleBufferSize, SetConsoleAttributes};
  return calls;
}

}  // namespace platform
