// The standard streams, the same through the C library on every platform. Each platform's own
// file puts them into byte-exact mode first.
#include <cstdio>

#include "platform/console_input.h"
#include "platform/platform.h"

namespace platform {

namespace {

InputEnd& Input() {
  static InputEnd input(StandardInputIsConsole());
  return input;
}

bool g_pushed_back = false;

}  // namespace

void WriteStandardOutput(const char* bytes, size_t count) {
  std::fwrite(bytes, 1, count, stdout);
  std::fflush(stdout);
}

int ReadInputByte() {
  InputEnd& input = Input();
  if (input.ended()) {
    return -1;
  }
  if (!g_pushed_back && !AwaitInput()) {
    return -1;
  }
  g_pushed_back = false;
  int c = std::getchar();
  if (c == EOF) {
    NoteInputEnded();
    input.NoByte();
    return -1;
  }
  return input.Take(c);
}

void UnreadInputByte(int byte) {
  Input().Untake();
  g_pushed_back = std::ungetc(byte, stdin) != EOF;
}

}  // namespace platform
