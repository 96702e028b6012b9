// Reading one answer to an update prompt from standard input.
#ifndef FLINTMERE_FIRMWARE_ANSWER_H_
#define FLINTMERE_FIRMWARE_ANSWER_H_

#include <cstddef>

namespace firmware {

enum UpdateAnswer { ANSWER_YES = 0, ANSWER_NO = 1, ANSWER_QUIT = 2, ANSWER_CONTINUE = 3 };

constexpr size_t kAnswerBufferBytes = 80;  // one read takes at most 79 bytes

// Where answer bytes come from: standard input in the program, a string in tests.
struct ByteSource {
  int (*read)(void* context);  // -1 at end of input or on a read error
  void (*unread)(void* context, int byte);
  void* context;
};
ByteSource StandardInput();

// Reads at most 79 bytes up to and including a line feed; the rest of a longer line stays for
// the next read. A carriage return directly before the line feed is part of the line end.
// False at end of input before any byte.
bool ReadAnswerLine(ByteSource source, char (&buffer)[kAnswerBufferBytes]);

// The answer a line gives: an empty line takes the default, otherwise its first character
// decides (y, n, q, c in either case; anything else is no).
UpdateAnswer InterpretAnswer(const char* line, UpdateAnswer default_answer);

}  // namespace firmware

#endif  // FLINTMERE_FIRMWARE_ANSWER_H_
