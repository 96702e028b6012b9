// Memory handed to the vendor library to fill, between two no-access pages: its last byte is
// the last one before a no-access page, and its first page follows one, so that a library that
// writes past either end faults inside its own call, before the program reads anything.
#ifndef FLINTMERE_PLATFORM_GUARDED_MEMORY_H_
#define FLINTMERE_PLATFORM_GUARDED_MEMORY_H_

#include <cstddef>

namespace platform {

// `bytes` zeroed bytes. Their start is the page's end less `bytes`, so it is aligned to the
// largest power of two that divides `bytes`: an array of records keeps its records' alignment.
// Null when the system has no room. Zero bytes give the start of the trailing no-access page.
void* AllocateGuarded(size_t bytes);
// Takes a pointer from AllocateGuarded, or null.
void ReleaseGuarded(void* memory);

}  // namespace platform

#endif  // FLINTMERE_PLATFORM_GUARDED_MEMORY_H_
