// The operating system as the tool needs it, and nothing more: the lowest layer, which includes
// nothing of the tool's (base/, ui/, vendor_library/, firmware/ and app/ sit above it, in that
// order). One header, one implementation per platform (platform-win32.cc, platform-posix.cc); the
// console calls live apart in console-*.cc so that unit tests can link a recording fake
// instead. utf8.h converts for the host build, whose system speaks UTF-8.
#ifndef FLINTMERE_PLATFORM_PLATFORM_H_
#define FLINTMERE_PLATFORM_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// '\\' on Windows, '/' on the host build.
extern const char16_t kPathSeparator;

// Called once by the entry point before anything is printed: byte-exact standard streams.
void InitializeProcess();

// The full path of the program's own executable. False when it cannot be had or does not fit
// `capacity` code units (terminator included); `buffer` is then empty.
bool GetExecutablePath(char16_t* buffer, size_t capacity);

// The drive designator of the system directory ("C:"), or what stands for it on the host build.
// Empty when it cannot be had or does not fit.
void GetSystemDrive(char16_t* buffer, size_t capacity);

// Creates one folder; the result is of no interest to the caller.
void CreateFolder(const char16_t* path);

// An export of a library that platform/libraries.h loaded; null when it has none of that name.
void* FindExport(void* library, const char* name);

void SetTitle(const char16_t* title);

// The log file: opened for appending with exclusive access. Null on failure, with the error
// number that the platform's C library reports in `*error`.
struct LogFile;
LogFile* OpenLogFile(const char16_t* path, unsigned long* error);
void WriteLogFile(LogFile* file, const char* bytes, size_t count);  // writes and flushes
void CloseLogFile(LogFile* file);

void WriteStandardOutput(const char* bytes, size_t count);  // writes and flushes

// Standard input, one byte at a time; -1 at end of input or on a read error. One byte may be
// pushed back and is then the next one read.
int ReadInputByte();
void UnreadInputByte(int byte);

struct LocalTime {
  int year;
  int month;    // 1..12
  int day;      // 1..31
  int weekday;  // 0 = Sunday
  int hour;
  int minute;
  int second;
};
bool GetLocalTime(LocalTime* time);

// The console geometry, on the standard output handle. On the host build there is no such
// console: ReadConsoleState fails and nothing is ever changed.
struct ConsoleState {
  int16_t buffer_columns;
  int16_t buffer_rows;
  uint16_t attributes;
  int16_t window_left;
  int16_t window_top;
  int16_t window_right;
  int16_t window_bottom;
};
void* GetStandardOutputHandle();
bool ReadConsoleState(void* handle, ConsoleState* state);
void SetConsoleWindow(void* handle, int16_t left, int16_t top, int16_t right, int16_t bottom);
void SetConsoleBufferSize(void* handle, int16_t columns, int16_t rows);
void SetConsoleAttributes(void* handle, uint16_t attributes);

}  // namespace platform

#endif  // FLINTMERE_PLATFORM_PLATFORM_H_
