/*
 * Checks the reader and the interpreter separately, each from a table of cases. Lines drains a
 * whole input from a string, so a case shows both where a line is cut and what the next read gets.
 * The interpreter's lines are passed in directly, so they can hold forms the reader would have
 * changed, such as "\r\n".
 */
#include "firmware/answer.h"

#include <gtest/gtest.h>

#include "tests/test_support.h"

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
  while (ReadAnswerLine(ByteSource{StringInput::Read, StringInput::Unread, &in}, buffer)) {
    lines.push_back(buffer);
  }
  return lines;
}

TEST(ReadAnswerLineTest, SplitsLikeTheConsoleDoes) {
  using L = std::vector<std::string>;
  // Fills one read exactly, so the line end that follows, LF or CR LF, comes out as a line of its
  // own. With 78 characters the CR LF shrinks to one byte and still fits.
  const std::string x79(79, 'x');
  struct Case {
    std::string input;
    L lines;
  } cases[] = {
      {"", {}},
      {"y\n", {"y\n"}},
      {"y\r\n\n", {"y\n", "\n"}},
      {"yes", {"yes"}},
      {"a\rb\n", {"a\rb\n"}},  // a lone CR is text
      {"x" + std::string(99, 'z') + "\n",
       {"x" + std::string(78, 'z'), std::string(21, 'z') + "\n"}},
      {x79 + "\n", {x79, "\n"}},
      {std::string(78, 'x') + "\r\n", {std::string(78, 'x') + "\n"}},
      {x79 + "\r\n", {x79, "\n"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Lines(c.input), c.lines);
  }
}

// Only an empty line takes the default: " y\n" and "\r\n" give no even where the default is yes.
TEST(InterpretAnswerTest, FirstCharacterDecides) {
  struct Case {
    const char* line;
    UpdateAnswer default_answer;
    UpdateAnswer expected;
  } cases[] = {
      {"\n", ANSWER_YES, ANSWER_YES},      {"\n", ANSWER_NO, ANSWER_NO},
      {"", ANSWER_YES, ANSWER_YES},        {"y\n", ANSWER_NO, ANSWER_YES},
      {"Yikes\n", ANSWER_NO, ANSWER_YES},  {"n\n", ANSWER_YES, ANSWER_NO},
      {"N", ANSWER_YES, ANSWER_NO},        {"q\n", ANSWER_YES, ANSWER_QUIT},
      {"Quit\n", ANSWER_NO, ANSWER_QUIT},  {"c\n", ANSWER_YES, ANSWER_CONTINUE},
      {"C\n", ANSWER_NO, ANSWER_CONTINUE}, {" y\n", ANSWER_YES, ANSWER_NO},
      {"1\n", ANSWER_YES, ANSWER_NO},      {"x\n", ANSWER_YES, ANSWER_NO},
      {"\xfd\n", ANSWER_YES, ANSWER_NO},   {"\r\n", ANSWER_YES, ANSWER_NO},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InterpretAnswer(c.line, c.default_answer), c.expected) << c.line;
  }
}

}  // namespace
}  // namespace firmware
