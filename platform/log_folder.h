// The log folder and the tool's own files in it (the log, the lock file and the run record):
// they and the two folders above are never created, opened or written through a link, and only
// in folders that are the administrators' own: a planted link must not let an administrator's
// run write where someone else chose. What decides, and what each system's half gives the shared
// part (log_folder.cc), is in log_folder_internal.h.
#ifndef FLINTMERE_PLATFORM_LOG_FOLDER_H_
#define FLINTMERE_PLATFORM_LOG_FOLDER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The log folder's place, defined here alone: "<system drive>\velsystem\log" (with the
// platform's separator), which holds the log, the lock and the run record. Empty when it does not
// fit `path_chars` characters with the terminator.
std::u16string LogFolderPath(size_t path_chars);
// The same, after making velsystem and the log folder when they are missing (each only when its
// path fits), never through a link; on Windows velsystem gets kToolFolderSecurity and the log
// folder kLogFolderSecurity (log_folder_internal.h).
std::u16string MakeLogFolder(size_t path_chars);

// The folders whose access list this run has put right, for the log to say so; each is told
// once.
std::vector<std::u16string> TakePutRightFolders();

// The log file: opened for appending with exclusive access, as OpenToolFile
// (log_folder_internal.h) tells, and flushed with every write. Null on failure, with the error
// number that the platform's C library reports in `*error`.
struct LogFile;
LogFile* OpenLogFile(const char16_t* path, unsigned long* error);
void WriteLogFile(LogFile* file, const char* bytes, size_t count);  // writes and flushes
void CloseLogFile(LogFile* file);
// The descriptor (POSIX) or handle (Windows) under `file`, for a report that cannot go through
// the C library; -1 for none.
intptr_t LogFileRawStream(const LogFile* file);
// Such a report's write to the log of that stream (-1: nothing), with only what a signal handler
// may call, under the log's own lock as WriteLogFile takes it: nothing is written while another
// run holds the log, so that a run's report never lands inside a flashing run's account.
void WriteLogFileAtFault(intptr_t stream, const char* bytes, size_t count);

// The machine-wide lock of the runs that flash, so that two runs never write firmware to the
// same adapters at once: a lock file beside the log, opened like the log. Windows holds it open
// shared with no one, in a folder where a standard user can create nothing, and the file itself
// admits only SYSTEM and Administrators; the host build takes flock on it.
struct RunLock;
// Takes the lock without waiting; `*held` is true, and the result null, when another process
// holds it. A lock left by a run that died is taken. When the lock cannot be had for any other
// reason, the result is null, `*held` false and `*error` the error number of the lock file (as
// for a log that cannot be opened): no run may then flash, since it cannot know that it is
// alone.
RunLock* TakeRunLock(const char16_t* lock_file, bool* held, unsigned long* error);
// Releases and frees the lock; null does nothing. The process's end releases it too.
void ReleaseRunLock(RunLock* lock);

// A file written whole under a temporary name in the log folder and renamed over its name, so
// that a reader sees either the old file or the new, never half of one (the run record).
struct TemporaryFile;
// Creates the temporary file, exclusively, in the log folder of `path` (a tool path), after
// removing the temporary files there of runs that have ended. Null with the error number in
// `*error` when a folder is refused or nothing can be created; `*folder_opened` tells which.
TemporaryFile* CreateTemporaryFile(const char16_t* path, unsigned long* error, bool* folder_opened);
// False once any write has failed; later writes do nothing.
bool WriteTemporaryFile(TemporaryFile* file, const char* bytes, size_t count);
// Closes the temporary file and renames it to the path, replacing what was there (a link there
// is replaced, never followed). When a write or the rename failed, the temporary file is
// removed and the result is false, with the error number of the first failure in `*error`.
// Frees `file`.
bool CommitTemporaryFile(TemporaryFile* file, unsigned long* error);
// Closes and removes the temporary file, leaving the last one in place. Frees `file`.
void DiscardTemporaryFile(TemporaryFile* file);

}  // namespace platform

#endif  // FLINTMERE_PLATFORM_LOG_FOLDER_H_
