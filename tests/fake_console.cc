// Recording stand-in for the console calls of the platform layer.
#include <string>

#include "platform/console.h"
#include "platform/utf8.h"
#include "tests/test_support.h"

namespace testing_support {

FakeConsole& Console() {
  static FakeConsole console;
  return console;
}

}  // namespace testing_support

namespace platform {

using testing_support::Console;

void SetTitle(const char16_t* title) {
  Console().calls.push_back("title " + Utf16ToUtf8(title));
}

void* GetStandardOutputHandle() {
  return &Console();
}

bool ReadConsoleState(void* handle, ConsoleState* state) {
  Console().calls.push_back(handle == &Console() ? "read" : "read(wrong handle)");
  if (!Console().readable) {
    return false;
  }
  *state = Console().state;
  return true;
}

void SetConsoleWindow(void*, int16_t left, int16_t top, int16_t right, int16_t bottom) {
  Console().calls.push_back("window " + std::to_string(left) + " " + std::to_string(top) + " " +
                            std::to_string(right) + " " + std::to_string(bottom));
}

void SetConsoleBufferSize(void*, int16_t columns, int16_t rows) {
  Console().calls.push_back("buffer " + std::to_string(columns) + " " + std::to_string(rows));
}

void SetConsoleAttributes(void*, uint16_t attributes) {
  Console().calls.push_back("attributes " + std::to_string(attributes));
}

}  // namespace platform
