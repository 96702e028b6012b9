#include "firmware/answer.h"

#include <cstring>

#include "platform/standard_streams.h"

namespace firmware {

namespace {

int ReadStandardInput(void*) {
  return platform::ReadInputByte();
}
void UnreadStandardInput(void*, int byte) {
  platform::UnreadInputByte(byte);
}

}  // namespace

ByteSource StandardInput() {
  return ByteSource{ReadStandardInput, UnreadStandardInput, nullptr};
}

size_t ReadAnswerLine(ByteSource source, char (&buffer)[kAnswerBufferBytes]) {
  std::memset(buffer, 0, sizeof(buffer));
  size_t length = 0;
  for (;;) {
    int c = source.read(source.context);
    if (c < 0) {
      break;
    }
    if (c == '\r') {
      int next = source.read(source.context);
      if (next == '\n') {
        c = '\n';
      } else if (next >= 0) {
        source.unread(source.context, next);
      }
    }
    if (length + 1 < kAnswerBufferBytes) {
      buffer[length++] = static_cast<char>(c);
    }
    if (c == '\n') {
      break;
    }
  }
  return length;
}

UpdateAnswer InterpretAnswer(std::string_view line, UpdateAnswer default_answer) {
  // Only a line with nothing before its line feed takes the default: a NUL typed or piped
  // first is an answer of its own, and not a yes.
  if (line.empty() || line == "\n") {
    return default_answer;
  }
  char first = line[0];
  if (first >= 'A' && first <= 'Z') {
    first = static_cast<char>(first - 'A' + 'a');
  }
  switch (first) {
    case 'y':
      return ANSWER_YES;
    case 'q':
      return ANSWER_QUIT;
    case 'c':
      return ANSWER_CONTINUE;
    default:
      return ANSWER_NO;
  }
}

}  // namespace firmware
