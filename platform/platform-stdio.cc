// The standard streams, the same through the C library on every platform. Each platform's own
// file puts them into byte-exact mode first.
#include <cstdio>

#include "platform/platform.h"

namespace platform {

void WriteStandardOutput(const char* bytes, size_t count) {
  std::fwrite(bytes, 1, count, stdout);
  std::fflush(stdout);
}

int ReadInputByte() {
  int c = std::getchar();
  return c == EOF ? -1 : c;
}

void UnreadInputByte(int byte) {
  std::ungetc(byte, stdin);
}

}  // namespace platform
