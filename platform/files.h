// The file system apart from the tool's own files (tool_files.h): the path separator, and what
// the vendor conformance checker needs beyond that: full paths, whether a file is there, and a
// temporary file for a report.
#ifndef FLINTMERE_PLATFORM_FILES_H_
#define FLINTMERE_PLATFORM_FILES_H_

#include <string>

namespace platform {

// '\\' on Windows, '/' on the host build.
extern const char16_t kPathSeparator;

// `path` made absolute against the current folder (on the host build with its links resolved,
// when it exists); as given when that fails.
std::u16string FullPath(const char16_t* path);

// True when `path` names a regular file (links followed).
bool IsRegularFile(const char16_t* path);

// True when anything at all is at `path` (a link counts, even a dangling one).
bool PathExists(const char16_t* path);

// The system's folder for temporary files, without a trailing separator.
std::u16string TemporaryFolder();

void RemoveFile(const char16_t* path);

}  // namespace platform

#endif  // FLINTMERE_PLATFORM_FILES_H_
