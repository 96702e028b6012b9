// The process and where it runs: its start-up, its own executable, its id and the system drive.
#ifndef FLINTMERE_PLATFORM_PROCESS_H_
#define FLINTMERE_PLATFORM_PROCESS_H_

#include <cstddef>

namespace platform {

// Called once by the entry point before anything is printed: byte-exact standard streams.
void InitializeProcess();

// The full path of the program's own executable. False when it cannot be had or does not fit
// `capacity` code units (terminator included); `buffer` is then empty.
bool GetExecutablePath(char16_t* buffer, size_t capacity);

// The drive designator of the system directory ("C:"), or what stands for it on the host build.
// Empty when it cannot be had or does not fit.
void GetSystemDrive(char16_t* buffer, size_t capacity);

unsigned long CurrentProcessId();

// True only when no process with this id exists any more (one that cannot be asked is taken to
// be alive).
bool ProcessHasEnded(unsigned long process_id);

}  // namespace platform

#endif  // FLINTMERE_PLATFORM_PROCESS_H_
