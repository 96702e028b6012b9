// What the library loader gives the rest of platform/: the process's start-up calls it.
#ifndef FLINTMERE_PLATFORM_LIBRARIES_INTERNAL_H_
#define FLINTMERE_PLATFORM_LIBRARIES_INTERNAL_H_

namespace platform {

// Called once at start-up, before any library is loaded: the libraries' own loads search the
// program's folder and the system folder, never the current folder or PATH.
void RestrictLibrarySearch();

}  // namespace platform

#endif  // FLINTMERE_PLATFORM_LIBRARIES_INTERNAL_H_
