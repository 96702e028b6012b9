// Faults that would otherwise end the process without a word: an access violation, a trap, an
// arithmetic fault, a stack overflow, a C++ exception that no frame of the program can catch (on
// Windows, one thrown inside a vendor library with its own runtime), abort() in any C runtime,
// and a process exit that the vendor library starts during one of its calls.
#ifndef FLINTMERE_PLATFORM_CRASH_H_
#define FLINTMERE_PLATFORM_CRASH_H_

#include <cstddef>
#include <cstdint>

namespace platform {

// Runs once, for the first fault, and writes the program's last words. The heap, the C
// runtime's streams and the faulting thread's stack may all be broken by then: it may call only
// what a signal handler may (RawWrite, platform::LocalTimeAtFault), on text prepared before.
using FaultReport = void (*)();
// Runs before every call into the vendor library, on the calling thread: prepares that text.
using FaultPreparation = void (*)();

// Windows: an unhandled-exception filter whose report runs on a thread of its own (so that a
// stack overflow leaves it stack to run on), a SIGABRT handler in every C runtime loaded, and a
// TLS callback that sees every process exit. POSIX: SIGSEGV, SIGBUS, SIGILL, SIGFPE and
// SIGABRT, on an alternate stack, and an exit handler. After `report`, the process ends with
// the fault exit code, first `code`. A second fault on the reporting thread ends it at once.
void InstallFaultHandlers(FaultReport report, FaultPreparation prepare, int code);

// The code that a fault, from now on, ends the process with.
void SetFaultExitCode(int code);

// Around every call into the vendor library: before it, the report is prepared and handlers
// are put in place in every C runtime that the library brought in; after it, the program's
// handlers are put back over any that the library installed. A process exit during the call
// ends as a fault does. `entry_point` names the call in a fault's description.
class VendorCallScope {
 public:
  explicit VendorCallScope(const char* entry_point);
  ~VendorCallScope();
  VendorCallScope(const VendorCallScope&) = delete;
  VendorCallScope& operator=(const VendorCallScope&) = delete;
};

// One account per run. From the moment a fault is being reported, the thread that reports is
// the only one that speaks: any other thread stops for good at its next vendor call, output or
// exit, and the reporter ends the process. Output (console, log, record, the trailer as a
// whole) runs in sections; the reporter lets a section in progress end before it writes, so
// that its words never interleave with another thread's. Sections nest on one thread.
class OutputSection {
 public:
  OutputSection();
  ~OutputSection();
  OutputSection(const OutputSection&) = delete;
  OutputSection& operator=(const OutputSection&) = delete;

 private:
  bool counted_ = false;
};

// Stops the calling thread for good when another thread reports a fault.
void StopIfFaultElsewhere();

// Makes the calling thread the one that reports a fault: true the first time, once another
// thread's output in progress has ended (or two seconds have passed); false when it already
// reports (its report faulted). Any other thread stops for good instead.
bool BeginFaultReport();

// True when the report began while another thread's output was still in progress: what that
// thread was writing (the record, say) is in an unknown state and must be left alone.
bool FaultCutOutputShort();

// What the fault being reported was and where it came, for the run record: "SIGSEGV in
// oem_do_full_flash_PCI"; empty when no fault has been described.
const char* FaultDescription();
// Describes the fault as `kind` (an escaped exception's text), at the vendor call in progress.
void DescribeFault(const char* kind);

// A fault that the program finds itself in a vendor call, while the heap and the C runtime are
// whole (the call moved the stack pointer: no handler sees that). The run ends as at any fault,
// from this thread: its description is `kind` at the call in progress, and the report is
// written by the writer set at start-up (the guard's message with the description, the trailer
// and the record), or, without one, as at a fault.
using FoundFaultWriter = void (*)(const char* description);
void SetFoundFaultWriter(FoundFaultWriter writer);
[[noreturn]] void ReportFoundFault(const char* kind);

// A fault's name, as the record and the checker give it: on Windows the exception with its code,
// "EXCEPTION_ACCESS_VIOLATION (0xc0000005)"; on the host build the signal with its number,
// "SIGSEGV (signal 11)", or "signal 15" for one the guard does not name.
void NameFault(unsigned long code, char (&name)[64]);

// A file descriptor (POSIX) or a handle (Windows), as the report writes to it.
using RawStream = intptr_t;
constexpr RawStream kNoRawStream = -1;
RawStream StandardOutputStream();
RawStream StandardErrorStream();
void RawWrite(RawStream stream, const char* bytes, size_t count);

// After the report: `work`, which may need the heap (the run record), done so that a heap or a
// lock that the fault left broken delays the end by at most `timeout_ms`. POSIX: in a child
// process (_Fork, which a signal handler may call), killed when it is late; Windows: on a thread
// of its own, left behind when it is late.
void RunBoundedAfterFault(void (*work)(), unsigned timeout_ms);

// Ends the process at once with `code`: no exit handlers, and no library's unload routine runs.
[[noreturn]] void TerminateNow(int code);

}  // namespace platform

#endif  // FLINTMERE_PLATFORM_CRASH_H_
