// The two fixed places on disk (the log file, the firmware folder beside the program) and the
// helpers that fill the fixed-size buffers used for paths and formatted lines.
#ifndef FLINTMERE_BASE_FILE_LOCATIONS_H_
#define FLINTMERE_BASE_FILE_LOCATIONS_H_

#include <cstddef>

#include "base/format.h"

namespace base {

constexpr size_t kPathChars = 260;   // a path: at most 259 characters and the terminator
constexpr size_t kLineChars = 1024;  // a formatted line or image path

// Copies at most 259 characters and always terminates.
void CopyPath(char16_t (&path)[kPathChars], const char16_t* text);

// Has the log folder made (platform::MakeLogFolder, which defines its place) and returns the
// log path for this program name, its name in that folder. Empty when the path does not fit.
const char16_t* GetLogFilePath(const char16_t* program_name);

// The folder of the program's own executable: its full path cut at the last separator (the
// first character is never taken as one). Empty when the path cannot be had.
const char16_t* GetProgramFolder();

// The program's folder with "FW" appended.
const char16_t* GetFirmwareDirectory();

// Appends `text` to `path` when the result fits 260 characters; otherwise leaves the path as it
// was and returns false.
bool AppendToPath(char16_t (&path)[kPathChars], const char16_t* text);

// Formats into a line buffer of `capacity` units (a 1024-character line, or smaller). When the
// result does not fit, the buffer is left empty and the result is false: a line is never cut
// short.
bool FormatLineTo(char16_t* line, size_t capacity, const char16_t* format, FormatArgs args);

// The buffer's capacity is its array size, so a caller can never claim more than it has.
template <size_t N, typename... A>
bool FormatLine(char16_t (&line)[N], const char16_t* format, const A&... args) {
  static_assert(N > 0 && N <= kLineChars, "a line buffer holds at most 1024 characters");
  return FormatLineTo(line, N, format, MakeFormatArgs(args...).list());
}

// "%s\\%s" with the platform's separator: a folder and a name in it.
const char16_t* JoinPathFormat();

// The lock file of the flashing runs, in the log folder beside the log, on both systems. Empty
// when the path does not fit.
const char16_t* GetRunLockPath();

}  // namespace base

#endif  // FLINTMERE_BASE_FILE_LOCATIONS_H_
