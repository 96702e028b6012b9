// The log file: opened for appending with exclusive access, through the checks of tool_files.h,
// and flushed with every write.
#ifndef FLINTMERE_PLATFORM_LOG_FILE_H_
#define FLINTMERE_PLATFORM_LOG_FILE_H_

#include <cstddef>
#include <cstdint>

namespace platform {

// Null on failure, with the error number that the platform's C library reports in `*error`.
struct LogFile;
LogFile* OpenLogFile(const char16_t* path, unsigned long* error);
void WriteLogFile(LogFile* file, const char* bytes, size_t count);  // writes and flushes
void CloseLogFile(LogFile* file);
// The descriptor (POSIX) or handle (Windows) under `file`, for a report that cannot go through
// the C library; -1 for none.
intptr_t LogFileRawStream(const LogFile* file);

}  // namespace platform

#endif  // FLINTMERE_PLATFORM_LOG_FILE_H_
