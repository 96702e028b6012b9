// What each system's half of the guarded memory gives the shared part (guarded_memory.cc): the
// pages themselves.
#ifndef FLINTMERE_PLATFORM_GUARDED_MEMORY_INTERNAL_H_
#define FLINTMERE_PLATFORM_GUARDED_MEMORY_INTERNAL_H_

#include <cstddef>

namespace platform {

size_t PageSize();
// `span` bytes of zeroed, writable pages (a multiple of `page`, maybe none) between two
// no-access pages; the start of the leading one, or null when the system has no room.
char* MapGuarded(size_t span, size_t page);
// Frees what MapGuarded made, from the start of its leading page.
void UnmapGuarded(char* base, size_t page);

}  // namespace platform

#endif  // FLINTMERE_PLATFORM_GUARDED_MEMORY_INTERNAL_H_
