// Faults that would otherwise end the process without a word: an access violation or a C++
// exception that no frame of the program can catch (on Windows, one thrown inside a vendor
// library with its own runtime), and abort().
#ifndef FLINTMERE_PLATFORM_CRASH_H_
#define FLINTMERE_PLATFORM_CRASH_H_

namespace platform {

// Runs once, on the faulting thread, to write the program's last words. It may allocate: the
// fault may have left the heap inconsistent, and a second fault then ends the process at once
// with the same code.
using FaultReport = void (*)();

// Windows: an unhandled-exception filter and a SIGABRT handler (msvcrt, and with it abort(), is
// shared with every library). POSIX: SIGSEGV, SIGBUS and SIGABRT, on an alternate stack so that
// a stack overflow is caught too. After `report`, the process ends with `code`.
void InstallFaultHandlers(FaultReport report, int code);

// Ends the process at once with `code`: no exit handlers, and no library's unload routine runs.
[[noreturn]] void TerminateNow(int code);

}  // namespace platform

#endif  // FLINTMERE_PLATFORM_CRASH_H_
