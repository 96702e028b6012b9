// What the interrupt hold gives the rest of platform/: the fault guard calls it after every
// vendor call.
#ifndef FLINTMERE_PLATFORM_INTERRUPT_INTERNAL_H_
#define FLINTMERE_PLATFORM_INTERRUPT_INTERNAL_H_

namespace platform {

// After every vendor call while interrupts are held: the hold's handlers put back over any that
// the library installed (POSIX: its own disposition of a held signal, its default included;
// Windows: a console control handler of its own, which would be called before the tool's).
void PutInterruptHoldBack();

}  // namespace platform

#endif  // FLINTMERE_PLATFORM_INTERRUPT_INTERNAL_H_
