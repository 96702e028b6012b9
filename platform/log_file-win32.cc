// platform/log_file.h for Windows. Only Windows-specific code belongs in this file.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "platform/log_file.h"
#include "platform/tool_files.h"

namespace platform {

struct LogFile {
  FILE* stream;
};

LogFile* OpenLogFile(const char16_t* path, unsigned long* error) {
  HANDLE handle = static_cast<HANDLE>(OpenToolFileHandle(path, error));
  if (handle == nullptr) {
    return nullptr;
  }
  // The checked handle, written through the C library as before: appending, byte for byte.
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_APPEND | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    *error = EMFILE;
    return nullptr;
  }
  FILE* stream = _fdopen(fd, "ab");
  if (stream == nullptr) {
    *error = static_cast<unsigned long>(errno);
    _close(fd);
    return nullptr;
  }
  return new LogFile{stream};
}

void WriteLogFile(LogFile* file, const char* bytes, size_t count) {
  std::fwrite(bytes, 1, count, file->stream);
  std::fflush(file->stream);
}

void CloseLogFile(LogFile* file) {
  std::fclose(file->stream);
  delete file;
}

intptr_t LogFileRawStream(const LogFile* file) {
  return file != nullptr ? _get_osfhandle(_fileno(file->stream)) : -1;
}

}  // namespace platform
