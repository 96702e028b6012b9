// What the two halves of the fault guard share with its system-independent part (crash.cc):
// the handlers' settings, the one reporting thread, the output sections, the vendor call in
// progress and the fault's description. Only the platform layer includes this header.
#ifndef FLINTMERE_PLATFORM_CRASH_INTERNAL_H_
#define FLINTMERE_PLATFORM_CRASH_INTERNAL_H_

namespace platform {
namespace fault {

// Per system: the calling thread's id, never 0; a short wait; a wait that never ends (the
// reporter ends the process meanwhile).
long CurrentThread();
void PauseBriefly();
[[noreturn]] void WaitForTheEnd();
// Per system: has the report written, on this thread or the reporter's, and returns.
void RunReport();
// Per system, once handlers are installed: before a vendor call, what the call may need taken
// over (every C runtime's handlers, the exit hook); after it, the program's handlers put back
// over any that the library installed.
void SetUpForCall();
void PutHandlersBack();

// Shared. What InstallFaultHandlers was given; the report and the preparation are null until
// then (the checker's child, a unit test), and the guard then only keeps threads quiet.
void Install(FaultReport report, FaultPreparation prepare, int code);
bool Installed();
void RunReportNow();  // the report itself, on the calling thread
void Prepare();
int Code();

// An exit taken over during a vendor call: the heap and the C runtime are whole and the
// runtime's own locks are this thread's, so all that follows the report runs on this thread.
void NoteEndingByExit();
bool EndingByExit();

// The first caller has the report made and the process ended; the reporting thread again (its
// report faulted) ends it at once; any other thread waits for the end.
[[noreturn]] void ReportAndEnd(const char* kind);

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

#endif  // FLINTMERE_PLATFORM_CRASH_INTERNAL_H_
