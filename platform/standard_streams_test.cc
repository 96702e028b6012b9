#include "platform/standard_streams_internal.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

// What the reader sees of `bytes`: each byte, or '$' where the input ended; once it has ended
// the rest is not read. An 'u' after a byte pushes it back, as the answer reader does after CR.
std::string Seen(bool console, const std::string& bytes) {
  InputEnd input(console);
  std::string seen;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (input.ended()) {
      seen += '$';
      break;
    }
    if (bytes[i] == 'u') {
      input.Untake();
      continue;
    }
    int c = input.Take(static_cast<unsigned char>(bytes[i]));
    if (c < 0) {
      seen += '$';
      break;
    }
    seen += static_cast<char>(c);
  }
  return seen;
}

TEST(InputEndTest, CtrlZFirstOnAConsoleLineEndsTheInput) {
  const char z = static_cast<char>(kConsoleEndOfInput);
  struct Case {
    bool console;
    std::string bytes;
    std::string seen;
  } cases[] = {
      {true, std::string(1, z) + "\r\ny\r\n", "$"},
      {true, "y\r\n" + std::string(1, z) + "\r\nq\n", "y\r\n$"},
      {true, "y" + std::string(1, z) + "\n", "y" + std::string(1, z) + "\n"},  // not first
      {true, "n\n\n" + std::string(1, z), "n\n\n$"},
      // Pushed back after a line feed: the byte read again still starts the line.
      {true, "\nu\n" + std::string(1, z), "\n\n$"},
      // Pushed back after another byte: the line had not started there.
      {true, "\rxux" + std::string(1, z), "\rxx" + std::string(1, z)},
      {false, std::string(1, z) + "\ny\n", std::string(1, z) + "\ny\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Seen(c.console, c.bytes), c.seen) << c.bytes;
  }
}

TEST(InputEndTest, StaysEnded) {
  InputEnd input(true);
  EXPECT_EQ(input.Take(kConsoleEndOfInput), -1);
  EXPECT_TRUE(input.ended());
  input.Untake();
  EXPECT_TRUE(input.ended());
}

TEST(InputEndTest, AReadOfNoBytesEndsAConsoleForGood) {
  InputEnd console(true);
  console.NoByte();
  EXPECT_TRUE(console.ended());
  InputEnd pipe(false);
  pipe.NoByte();
  EXPECT_FALSE(pipe.ended());  // as before: the C library decides what a pipe reads next
}

}  // namespace
}  // namespace platform
