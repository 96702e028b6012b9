// What the POSIX halves of platform/ share. Only POSIX-specific code belongs in this file, and
// only platform/ includes it.
#ifndef FLINTMERE_PLATFORM_SUPPORT_POSIX_H_
#define FLINTMERE_PLATFORM_SUPPORT_POSIX_H_

#include <signal.h>

#include <cstddef>

namespace platform {

// Writes all of `bytes` to `fd`, calling again after an interrupted or short write; false at
// the first failure. Only write(2) is called, so that a signal handler may use it.
bool WriteAll(int fd, const char* bytes, size_t count);

// The signals that are faults, to the fault guard and to the checker's child process.
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// Readable once an interrupt has been held; -1 while interrupts are not held. A signal that
// arrives just before a read of standard input starts would otherwise leave the read waiting for
// the user.
int InterruptWakeDescriptor();

}  // namespace platform

#endif  // FLINTMERE_PLATFORM_SUPPORT_POSIX_H_
