// The file system apart from the tool's own files (log_folder.h): the path separator, and what
// the vendor conformance checker needs beyond that: full paths, whether a file is there, a
// private folder for a trial report, and whole files read and written.
#ifndef FLINTMERE_PLATFORM_FILES_H_
#define FLINTMERE_PLATFORM_FILES_H_

#include <cstddef>
#include <string>

namespace platform {

// '\\' on Windows, '/' on the host build.
extern const char16_t kPathSeparator;

// `path` made absolute against the current folder (on the host build with its links resolved,
// when it exists); as given when that fails.
std::u16string FullPath(const char16_t* path);

// True when `path` names a regular file (links followed).
bool IsRegularFile(const char16_t* path);

// True when `path` names a folder (links followed).
bool IsFolder(const char16_t* path);

// True when anything at all is at `path` (a link counts, even a dangling one).
bool PathExists(const char16_t* path);

// The system's folder for temporary files, without a trailing separator.
std::u16string TemporaryFolder();

void RemoveFile(const char16_t* path);

// A new folder in the temporary folder whose name no one could know in advance, that only this
// user can enter (mkdtemp; on Windows a random name, created only when nothing is there yet).
// Empty when none could be made.
std::u16string CreatePrivateFolder();

// Removes `path` when it is an empty folder.
void RemoveFolder(const char16_t* path);

// The content of a regular file, up to `most` bytes and one more, so that the caller can tell
// a file larger than it takes; false when it cannot be read or is no regular file. Opening never
// waits: a pipe or a device put where a file was expected is refused, not read.
bool ReadWholeFile(const char16_t* path, size_t most, std::string* bytes);

// Creates or empties the file at `path` and writes `bytes`; false when that fails.
bool WriteWholeFile(const char16_t* path, const std::string& bytes);

}  // namespace platform

#endif  // FLINTMERE_PLATFORM_FILES_H_
