// Reading one answer to an update prompt from standard input.
#ifndef FLINTMERE_FIRMWARE_ANSWER_H_
#define FLINTMERE_FIRMWARE_ANSWER_H_

#include <cstddef>
#include <string_view>

namespace firmware {

enum UpdateAnswer { ANSWER_YES = 0, ANSWER_NO = 1, ANSWER_QUIT = 2, ANSWER_CONTINUE = 3 };

constexpr size_t kAnswerBufferBytes = 80;  // an answer keeps at most 79 bytes of its line

// Where answer bytes come from: standard input in the program, a string in tests.
struct ByteSource {
  int (*read)(void* context);  // -1 at end of input or on a read error
  void (*unread)(void* context, int byte);
  void* context;
};
ByteSource StandardInput();

// Reads one line, up to and including its line feed, and keeps at most its first 79 bytes (with
// the line feed when it fits): the rest of a longer line is read and dropped, so that it never
// answers the next prompt. A carriage return directly before the line feed is part of the line
// end. The end of input, or a read cut short by an interrupt, ends the line where it is. The
// bytes kept, which may hold a NUL; 0 at end of input before any byte.
size_t ReadAnswerLine(ByteSource source, char (&buffer)[kAnswerBufferBytes]);

// The answer a line gives: an empty line takes the default, otherwise its first byte decides
// (y, n, q, c in either case; anything else, a NUL too, is no).
UpdateAnswer InterpretAnswer(std::string_view line, UpdateAnswer default_answer);

}  // namespace firmware

#endif  // FLINTMERE_FIRMWARE_ANSWER_H_
