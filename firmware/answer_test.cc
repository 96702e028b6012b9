#include "firmware/answer.h"

#include <gtest/gtest.h>

#include "tests/string_input.h"

#include <string>
#include <vector>

namespace firmware {
namespace {

using testing_support::StringInput;

// Every line the reader hands out until the end of input.
std::vector<std::string> Lines(const std::string& input) {
  StringInput in{input};
  std::vector<std::string> lines;
  char buffer[kAnswerBufferBytes];
  while (size_t length =
             ReadAnswerLine(ByteSource{StringInput::Read, StringInput::Unread, &in}, buffer)) {
    lines.emplace_back(buffer, length);
  }
  return lines;
}

// One line is one answer: what the buffer cannot hold is read and dropped, never handed to the
// next read.
TEST(ReadAnswerLineTest, OneLineIsOneAnswer) {
  using L = std::vector<std::string>;
  const std::string n79(79, 'n');
  struct Case {
    std::string input;
    L lines;
  } cases[] = {
      {"", {}},
      {"y\n", {"y\n"}},
      {"y\r\n\n", {"y\n", "\n"}},
      {"yes", {"yes"}},
      {"a\rb\n", {"a\rb\n"}},  // a lone CR is text
      {std::string(78, 'x') + "\n", {std::string(78, 'x') + "\n"}},
      {std::string(78, 'x') + "\r\n", {std::string(78, 'x') + "\n"}},
      {n79 + "\n", {n79}},  // its line feed does not fit, and answers nothing
      {n79 + "\r\n", {n79}},
      {std::string(80, 'x') + "\n", {std::string(79, 'x')}},
      {"x" + std::string(4095, 'z') + "\n", {"x" + std::string(78, 'z')}},
      {"n\n" + n79 + "\nq\n", {"n\n", n79, "q\n"}},
      {n79 + "\ny\n", {n79, "y\n"}},
      // A CR LF that straddles the buffer's end is still one line end.
      {std::string(78, 'x') + "\r\ny\n", {std::string(78, 'x') + "\n", "y\n"}},
      {std::string(79, 'x') + "\r" + "y\nq\n", {std::string(79, 'x'), "q\n"}},
      // The end of input inside a long line ends the input there.
      {std::string(100, 'y'), {std::string(79, 'y')}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Lines(c.input), c.lines) << c.input.substr(0, 100);
  }
}

// What an interrupt makes of a read: the byte source ends the line at once (-1), and the reader
// asks for nothing more, also in the part of a long line that it drops.
TEST(ReadAnswerLineTest, AReadCutShortEndsTheLineThere) {
  struct CutShort {
    size_t bytes_before_cut;
    size_t reads = 0;
    bool read_after_cut = false;
    static int Read(void* self) {
      auto* in = static_cast<CutShort*>(self);
      if (in->reads++ >= in->bytes_before_cut) {
        in->read_after_cut = in->reads > in->bytes_before_cut + 1;
        return -1;
      }
      return 'n';  // a line that never ends
    }
    static void Unread(void*, int) {}
  };
  for (size_t cut : {0u, 5u, 79u, 80u, 4096u}) {
    CutShort in{cut};
    char buffer[kAnswerBufferBytes];
    size_t kept = ReadAnswerLine(ByteSource{CutShort::Read, CutShort::Unread, &in}, buffer);
    EXPECT_EQ(kept, cut < 79 ? cut : 79) << cut;
    EXPECT_EQ(std::string(buffer), std::string(cut < 79 ? cut : 79, 'n')) << cut;
    EXPECT_FALSE(in.read_after_cut) << cut;
  }
}

TEST(InterpretAnswerTest, FirstCharacterDecides) {
  struct Case {
    std::string_view line;
    UpdateAnswer default_answer;
    UpdateAnswer expected;
  } cases[] = {
      {"\n", ANSWER_YES, ANSWER_YES},
      {"\n", ANSWER_NO, ANSWER_NO},
      {"", ANSWER_YES, ANSWER_YES},
      {"y\n", ANSWER_NO, ANSWER_YES},
      {"Yikes\n", ANSWER_NO, ANSWER_YES},
      {"n\n", ANSWER_YES, ANSWER_NO},
      {"N", ANSWER_YES, ANSWER_NO},
      {"q\n", ANSWER_YES, ANSWER_QUIT},
      {"Quit\n", ANSWER_NO, ANSWER_QUIT},
      {"c\n", ANSWER_YES, ANSWER_CONTINUE},
      {"C\n", ANSWER_NO, ANSWER_CONTINUE},
      {" y\n", ANSWER_YES, ANSWER_NO},
      {"1\n", ANSWER_YES, ANSWER_NO},
      {"x\n", ANSWER_YES, ANSWER_NO},
      {"\xfd\n", ANSWER_YES, ANSWER_NO},
      {"\r\n", ANSWER_YES, ANSWER_NO},
      // A NUL first is no answer's default, though a C string of it would be empty.
      {std::string_view("\0\n", 2), ANSWER_YES, ANSWER_NO},
      {std::string_view("\0", 1), ANSWER_YES, ANSWER_NO},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InterpretAnswer(c.line, c.default_answer), c.expected) << c.line;
  }
}

}  // namespace
}  // namespace firmware
