#include "tests/fake_console.h"

namespace testing_support {

FakeConsole& Console() {
  static FakeConsole console;
  return console;
}

namespace {

// The handle is the recorder's own address, so it is never null and ReadState can tell it from a
// pointer that came from anywhere else.
void* GetHandle() {
  return &Console();
}

bool ReadState(void* handle, platform::ConsoleState* state) {
  Console().calls.push_back(handle == &Console() ? "read" : "read(wrong handle)");
  // An unreadable console is still recorded as "read", but `*state` stays untouched; ConsoleWindow
  // then makes no further call.
  if (!Console().readable) {
    return false;
  }
  *state = Console().state;
  return true;
}

void SetWindow(void*, int16_t left, int16_t top, int16_t right, int16_t bottom) {
  Console().calls.push_back("window " + std::to_string(left) + " " + std::to_string(top) + " " +
                            std::to_string(right) + " " + std::to_string(bottom));
}

void SetBufferSize(void*, int16_t columns, int16_t rows) {
  Console().calls.push_back("buffer " + std::to_string(columns) + " " + std::to_string(rows));
}

void SetAttributes(void*, uint16_t attributes) {
  Console().calls.push_back("attributes " + std::to_string(attributes));
}

}  // namespace

// The table lives until the process ends, as it must: ConsoleWindow keeps a reference to it and
// calls through it again from its destructor.
const platform::ConsoleCalls& FakeConsoleCalls() {
  static const platform::ConsoleCalls calls = {GetHandle, ReadState, SetWindow, SetBufferSize,
                                               SetAttributes};
  return calls;
}

}  // namespace testing_support
