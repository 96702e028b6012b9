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

// How a fault ends a phrase of the report: "was killed by signal %lu" on the host build,
// "crashed with exception 0x%08lx" on Windows.
extern const char16_t kFaultFormat[];

// Starts this program's own executable with the arguments `flag`, a token that names the write
// end of a new pipe, and `rest`. The child shares the parent's standard streams.
bool StartSelfWithPipe(const char16_t* flag, const std::vector<std::u16string>& rest,
                       ChildProcess* child);

// Up to `capacity` bytes from the child; 0 once every writer has gone.
size_t ReadFromChild(ChildProcess* child, char* buffer, size_t capacity);

// Waits for the child's end and releases what `child` holds.
ChildEnd WaitForChild(ChildProcess* child);

// In the child: the pipe that `token` names, or null when it names none.
void* OpenParentPipe(const char16_t* token);

// False when the parent is gone.
bool WriteToParent(void* pipe, const char* bytes, size_t count);

// In the child: a fault ends the process at once with the fault's code, without a dialog, a
// debugger or a sanitizer's report, so that the parent sees which fault it was.
void LetFaultsEndTheProcess();

}  // namespace platform

#endif  // FLINTMERE_PLATFORM_CHILD_PROCESS_H_
