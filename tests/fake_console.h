// Recording stand-ins for the console geometry calls, handed to ui::ConsoleWindow as a value.
#ifndef FLINTMERE_TESTS_FAKE_CONSOLE_H_
#define FLINTMERE_TESTS_FAKE_CONSOLE_H_

#include <string>
#include <vector>

#include "platform/console.h"

namespace testing_support {

// What the fake console calls recorded, as "name args" lines, and the state it reads.
struct FakeConsole {
  bool readable = false;
  platform::ConsoleState state = {};
  std::vector<std::string> calls;
};
FakeConsole& Console();
// Console calls that record into Console(), for ui::ConsoleWindow.
const platform::ConsoleCalls& FakeConsoleCalls();

}  // namespace testing_support

#endif  // FLINTMERE_TESTS_FAKE_CONSOLE_H_
