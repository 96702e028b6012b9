// What the two halves of the fault guard share with its system-independent part (crash.cc):
// the one reporting thread, the output sections, the vendor call in progress and the fault's
// description. Only the platform layer includes this header.
#ifndef FLINTMERE_PLATFORM_CRASH_THREADS_H_
#define FLINTMERE_PLATFORM_CRASH_THREADS_H_

namespace platform {
namespace fault {

// Per system: the calling thread's id, never 0; a short wait; a wait that never ends (the
// reporter ends the process meanwhile).
long CurrentThread();
void PauseBriefly();
[[noreturn]] void WaitForTheEnd();

// Shared. The thread that reports, or 0: set once by the first fault, and handed over only to
// a thread that writes on the reporter's behalf (Windows' reporter thread, the record's writer).
long Reporter();
void HandOverReport(long thread);

// The vendor calls in progress, and the entry point and thread of the outermost one.
void NoteCallBegins(const char* entry_point);
void NoteCallEnds();
int CallsInProgress();

}  // namespace fault
}  // namespace platform

#endif  // FLINTMERE_PLATFORM_CRASH_THREADS_H_
