// The POSIX side of the fault guard that the checker's child process shares: the signals that
// are faults.
#ifndef FLINTMERE_PLATFORM_CRASH_POSIX_H_
#define FLINTMERE_PLATFORM_CRASH_POSIX_H_

#include <signal.h>

namespace platform {

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

}  // namespace platform

#endif  // FLINTMERE_PLATFORM_CRASH_POSIX_H_
