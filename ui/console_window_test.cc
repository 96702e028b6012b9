#include "ui/console_window.h"

#include <gtest/gtest.h>

#include "tests/fake_console.h"

namespace ui {
namespace {

using testing_support::Console;
using Calls = std::vector<std::string>;

class ConsoleWindowTest : public ::testing::Test {
 protected:
  // The recorder is a process-wide static, so calls and state from an earlier test would otherwise
  // leak in.
  void SetUp() override { Console() = testing_support::FakeConsole(); }
};

TEST_F(ConsoleWindowTest, NoConsoleIsLeftAlone) {
  { ConsoleWindow window(testing_support::FakeConsoleCalls(), 121, 65); }
  EXPECT_EQ(Console().calls, Calls({"read"}));
}

TEST_F(ConsoleWindowTest, SetsWindowThenBufferAndRestoresInOrder) {
  Console().readable = true;
  Console().state = {80, 300, 7, 0, 10, 79, 34};
  {
    ConsoleWindow window(testing_support::FakeConsoleCalls(), 121, 65);
    EXPECT_EQ(Console().calls, Calls({"read", "window 0 0 120 64", "buffer 121 65"}));
    // Emptied while the window still lives, so the last comparison sees the destructor's calls
    // alone.
    Console().calls.clear();
  }
  // Whatever the console accepted at the start, the saved values come back.
  EXPECT_EQ(Console().calls, Calls({"attributes 7", "buffer 80 300", "window 0 10 79 34"}));
}

}  // namespace
}  // namespace ui
