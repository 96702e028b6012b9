// Vendor libraries as the tool and the conformance checker find them: regular files of one folder,
// loaded by full path, with the system loader kept away from the current folder and PATH.
#ifndef FLINTMERE_PLATFORM_LIBRARIES_H_
#define FLINTMERE_PLATFORM_LIBRARIES_H_

#include <string>
#include <vector>

namespace platform {

// What a library's file name ends in: ".dll", or ".so" on the host build.
extern const char16_t kLibrarySuffix[];

// The names of the regular files in `folder` (no folders, links or devices), in the order the
// system yields them. False when `folder` is empty or cannot be listed.
bool ListRegularFiles(const char16_t* folder, std::vector<std::u16string>* names);

// Loads a library by its full path; null when it cannot be loaded, with the system's error
// number in `*error` (GetLastError; always 0 on the host build, whose dlopen gives no number).
// Never unloaded.
void* LoadLibraryByPath(const char16_t* path, unsigned long* error);

// An export of a library that LoadLibraryByPath loaded; null when it has none of that name.
void* FindExport(void* library, const char* name);

}  // namespace platform

#endif  // FLINTMERE_PLATFORM_LIBRARIES_H_
