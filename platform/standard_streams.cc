// Implementation of platform/standard_streams.h, the same on every platform: the C library's
// streams, with the end of input as standard_streams_internal.h decides it.
#include <cstdio>

#include "platform/standard_streams.h"

#include "platform/standard_streams_internal.h"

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

void WriteStandardError(const char* bytes, size_t count) {
  std::fwrite(bytes, 1, count, stderr);
  std::fflush(stderr);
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
