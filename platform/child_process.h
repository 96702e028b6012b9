// A copy of this program run as a child process with a pipe back to its parent: the conformance
// checker runs the library it checks in a process of its own, so that whatever the library does
// to its process, the parent still writes the report.
#ifndef FLINTMERE_PLATFORM_CHILD_PROCESS_H_
#define FLINTMERE_PLATFORM_CHILD_PROCESS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct ChildProcess {
  intptr_t process = 0;  // the process handle, or the process id on the host build
  intptr_t pipe = -1;    // the read end of the pipe
};

// How a child ended: by its own exit (with `code`), or by a fault (Windows: `code` is the
// exception; host build: the signal).
struct ChildEnd {
  bool exited = true;
  unsigned long code = 0;
};

// How a fault ends a phrase of the report, with the fault's name (platform::NameFault): "was
// killed by %s" on the host build, "crashed with %s" on Windows.
extern const char16_t kFaultFormat[];

// Starts this program's own executable with the arguments `flag`, a token that names the write
// end of a new pipe, a token that names the read end of a second pipe that holds `secret` and
// nothing more, and `rest`. The child shares the parent's standard streams.
bool StartSelfWithPipe(const char16_t* flag, const std::string& secret,
                       const std::vector<std::u16string>& rest, ChildProcess* child);

enum class ChildRead {
  kData,      // `*count` bytes, at least one
  kEnd,       // every writer has gone
  kTimedOut,  // nothing came within the time given
};

// Waits at most `milliseconds` for bytes from the child, and takes up to `capacity` of them.
ChildRead ReadFromChild(ChildProcess* child, char* buffer, size_t capacity,
                        unsigned long milliseconds, size_t* count);

// Waits at most `milliseconds` for the child's end; false when it has not ended by then. Once it
// has ended, `end` tells how, and what `child` held is released.
bool WaitForChild(ChildProcess* child, unsigned long milliseconds, ChildEnd* end);

// Ends the child at once, whatever it is doing; WaitForChild then collects it.
void EndChild(ChildProcess* child);

// In the child: the secret in the pipe that `token` names, exactly `size` bytes; the pipe is
// closed, so that nothing run later in the process can read it again. False when there is none.
bool TakeSecret(const char16_t* token, size_t size, std::string* secret);

// In the child: the pipe that `token` names, or null when it names none.
void* OpenParentPipe(const char16_t* token);

// False when the parent is gone.
bool WriteToParent(void* pipe, const char* bytes, size_t count);

// In the child: a fault ends the process at once with the fault's code, without a dialog, a
// debugger or a sanitizer's report, so that the parent sees which fault it was.
void LetFaultsEndTheProcess();

}  // namespace platform

#endif  // FLINTMERE_PLATFORM_CHILD_PROCESS_H_
