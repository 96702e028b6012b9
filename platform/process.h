// The process and where it runs: its start-up, its own executable, its id and the machine's name.
#ifndef FLINTMERE_PLATFORM_PROCESS_H_
#define FLINTMERE_PLATFORM_PROCESS_H_

#include <cstddef>
#include <string>

namespace platform {

// Called once by the entry point before anything is printed: byte-exact standard streams.
void InitializeProcess();

// The full path of the program's own executable. False when it cannot be had or does not fit
// `capacity` code units (terminator included); `buffer` is then empty.
bool GetExecutablePath(char16_t* buffer, size_t capacity);

unsigned long CurrentProcessId();

// The machine's name (gethostname, GetComputerNameW); empty when it cannot be had.
std::u16string HostName();

}  // namespace platform

#endif  // FLINTMERE_PLATFORM_PROCESS_H_
