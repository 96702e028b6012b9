// What the standard streams' parts share and nothing outside platform/ uses: where standard
// input ends, and what each system's half gives the shared part (standard_streams.cc) and the
// process's start-up.
#ifndef FLINTMERE_PLATFORM_STANDARD_STREAMS_INTERNAL_H_
#define FLINTMERE_PLATFORM_STANDARD_STREAMS_INTERNAL_H_

namespace platform {

// End of input at a Windows console: a line that starts with Ctrl+Z (0x1A), as every console
// program there reads it. Standard input is binary, so the byte arrives as it was typed.
constexpr int kConsoleEndOfInput = 0x1A;

// Watches the bytes read from standard input. Once the input has ended it stays ended, so that
// every later read answers at once instead of waiting for the user.
class InputEnd {
 public:
  // `console`: standard input is a console. A pipe or a file carries Ctrl+Z as a byte.
  explicit InputEnd(bool console) : console_(console) {}

  bool ended() const { return ended_; }
  // The byte as read, or -1 when it ends the input.
  int Take(int byte) {
    previous_at_line_start_ = at_line_start_;
    if (console_ && at_line_start_ && byte == kConsoleEndOfInput) {
      ended_ = true;
      return -1;
    }
    at_line_start_ = byte == '\n';
    return byte;
  }
  // The byte last taken is pushed back and will be taken again.
  void Untake() { at_line_start_ = previous_at_line_start_; }
  // The read found no byte. A console that has said end of input once has said it for good
  // (Windows may deliver a Ctrl+Z line as a read of no bytes).
  void NoByte() {
    if (console_) {
      ended_ = true;
    }
  }

 private:
  bool console_;
  bool ended_ = false;
  bool at_line_start_ = true;
  bool previous_at_line_start_ = true;
};

// True when standard input is a console that reads Ctrl+Z as end of input (Windows only).
bool StandardInputIsConsole();

// Waits until standard input can be read without blocking; false when an interrupt came first.
// Standard input is read without a buffer of the C library's, so that what the system holds is
// all there is.
bool AwaitInput();

// Standard input has ended, or a read failed. On Windows a console read that Ctrl+C cut short
// ends the same way; this gives the interrupt handler a moment to record it.
void NoteInputEnded();

// Opens each standard stream that the process was started without (descriptors 0 to 2 on the
// host build; the standard handles and the C library's descriptors on Windows) on the null
// device. Otherwise the next file opened would take its number: the log would be written as
// standard output, or the interrupt pipe read as the answers. Input from the null device is at
// its end at once, so an interactive run answers every prompt as end of input. InitializeProcess
// calls it before anything else is opened.
void OpenMissingStandardStreams();

}  // namespace platform

#endif  // FLINTMERE_PLATFORM_STANDARD_STREAMS_INTERNAL_H_
