// What each system's half of the log folder (log_folder-posix.cc, log_folder-win32.cc) gives
// the shared part, log_folder.cc: the system calls alone. Nothing outside the concern uses it.
#ifndef FLINTMERE_PLATFORM_LOG_FOLDER_SYSTEM_H_
#define FLINTMERE_PLATFORM_LOG_FOLDER_SYSTEM_H_

#include <cstddef>
#include <string>
#include <vector>

#include "platform/log_folder.h"

namespace platform {

// Creates the folder `name` in `parent`, never through a link: nothing is created when `parent`
// is a link (Windows: a reparse point, or a folder whose final path is another). On Windows the
// new folder gets kLogFolderSecurity when it is `log_folder`, else kToolFolderSecurity.
void CreateFolderIn(const std::u16string& parent, const std::u16string& name, bool log_folder);

// How often the log or the lock is looked for when it vanishes between creating and opening it,
// as a racer may make it.
constexpr int kVanishingFileTries = 3;

// Opens the log or the lock file `name` in `folder`, as OpenToolFile tells, without looking at
// the refusals remembered.
RawFile OpenToolFileIn(LogFolder* folder, const std::u16string& name, ToolFileUse use,
                       unsigned long* error, bool* in_use);

// The names in the folder (none when it cannot be listed).
std::vector<std::u16string> ListLogFolder(LogFolder* folder);
// Deletes `name` in the folder when it is a plain file: a link there is left alone, never
// followed.
void DeletePlainFileIn(LogFolder* folder, const std::u16string& name);
// Creates `name` in the folder, exclusively and never through a link, for writing. kNoFile with
// the error number in `*error` (EEXIST for a name in use).
RawFile CreateFileIn(LogFolder* folder, const std::u16string& name, unsigned long* error);
// Writes all of `bytes`; false with the error number in `*error` at the first failure.
bool WriteRawFile(RawFile file, const char* bytes, size_t count, unsigned long* error);
// Closes `file`, made by CreateFileIn as `temporary`, and when `keep` renames it over `name`
// (a link there is replaced, never followed). When it is not kept or cannot be renamed it is
// removed; false then, with the error number of a failure in `*error`.
bool FinishFileIn(LogFolder* folder, RawFile file, const std::u16string& temporary,
                  const std::u16string& name, bool keep, unsigned long* error);

// Takes the lock on an opened lock file without waiting; false when it cannot be had (the file
// is then closed), with `*held` true when another process holds it and the error number in
// `*error`. Released, and the file closed, by ReleaseLockFile.
bool HoldLockFile(RawFile file, bool* held, unsigned long* error);
void ReleaseLockFile(RawFile file);

}  // namespace platform

#endif  // FLINTMERE_PLATFORM_LOG_FOLDER_SYSTEM_H_
