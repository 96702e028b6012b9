// The POSIX side of interrupt handling that the input reader shares.
#ifndef FLINTMERE_PLATFORM_INTERRUPT_POSIX_H_
#define FLINTMERE_PLATFORM_INTERRUPT_POSIX_H_

namespace platform {

// Readable once an interrupt has been held; -1 while interrupts are not held. A signal that
// arrives just before a read starts would otherwise leave the read waiting for the user.
int InterruptWakeDescriptor();

}  // namespace platform

#endif  // FLINTMERE_PLATFORM_INTERRUPT_POSIX_H_
