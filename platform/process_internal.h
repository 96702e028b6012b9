// What the process gives the rest of platform/: the log folder's place and its clean-up of the
// temporary files of runs that have ended.
#ifndef FLINTMERE_PLATFORM_PROCESS_INTERNAL_H_
#define FLINTMERE_PLATFORM_PROCESS_INTERNAL_H_

#include <cstddef>

namespace platform {

// The drive designator of the system directory ("C:"), or what stands for it on the host build.
// Empty when it cannot be had or does not fit.
void GetSystemDrive(char16_t* buffer, size_t capacity);

// True only when no process with this id exists any more (one that cannot be asked is taken to
// be alive).
bool ProcessHasEnded(unsigned long process_id);

}  // namespace platform

#endif  // FLINTMERE_PLATFORM_PROCESS_INTERNAL_H_
