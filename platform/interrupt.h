// Interrupts held while firmware is written: a flash cut short can leave an adapter unusable.
#ifndef FLINTMERE_PLATFORM_INTERRUPT_H_
#define FLINTMERE_PLATFORM_INTERRUPT_H_

namespace platform {

// From now on Ctrl+C and Ctrl+Break (Windows), and every catchable signal that would end the
// process (POSIX: SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
// SIGPROF, SIGXCPU, SIGXFSZ, SIGPWR), do not end the process: they are recorded, and a blocking
// read of standard input returns as at end of input. The caller asks InterruptRequested() at the
// points where it can stop safely.
void HoldInterrupts();
bool InterruptRequested();

// Brackets a call that writes firmware. An end that the system does not let the process hold
// off (Windows: the console window closed, log-off, shut-down) calls `report` while firmware is
// being written, on whatever thread the system chooses, before the process is ended.
using ForcedEndReport = void (*)();
void SetForcedEndReport(ForcedEndReport report);
void SetWritingFirmware(bool writing);

}  // namespace platform

#endif  // FLINTMERE_PLATFORM_INTERRUPT_H_
