// What each system's half of the console gives SystemConsole (console.cc): the geometry calls
// one by one. The layers above take them as the one value, ConsoleCalls.
#ifndef FLINTMERE_PLATFORM_CONSOLE_INTERNAL_H_
#define FLINTMERE_PLATFORM_CONSOLE_INTERNAL_H_

#include <cstdint>

#include "platform/console.h"

namespace platform {

void* GetStandardOutputHandle();
bool ReadConsoleState(void* handle, ConsoleState* state);
void SetConsoleWindow(void* handle, int16_t left, int16_t top, int16_t right, int16_t bottom);
void SetConsoleBufferSize(void* handle, int16_t columns, int16_t rows);
void SetConsoleAttributes(void* handle, uint16_t attributes);

}  // namespace platform

#endif  // FLINTMERE_PLATFORM_CONSOLE_INTERNAL_H_
