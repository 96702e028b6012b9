// Windows only: the product's half of sim_os.h.
#include <windows.h>
// After windows.h, which it needs.
#include <ntsecapi.h>

#include "sim/sim_os.h"
#include "sim/text.h"

namespace sim_os {
namespace {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide characters are UTF-16 units");

const wchar_t* Wide(const std::u16string& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}

std::string Describe(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (length != 0 && buffer != nullptr) {
    text = sim::ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(buffer), length));
  }
  if (buffer != nullptr) {
    LocalFree(buffer);
  }
  while (!text.empty() &&
         (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  return (text.empty() ? "Windows error" : text + ", Windows error") + " " + std::to_string(code);
}

bool IsDirectory(const std::u16string& path) {
  const DWORD attributes = GetFileAttributesW(Wide(path));
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

bool SystemRandom(unsigned char* buffer, std::size_t size) {
  // RtlGenRandom lives in advapi32, a system DLL on every Windows version.
  return RtlGenRandom(buffer, static_cast<ULONG>(size)) != FALSE;
}

ReadStatus ReadFile(const std::u16string& path, std::size_t max_bytes, std::string* data,
                    std::string* error) {
  HANDLE file =
      CreateFileW(Wide(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_ACCESS_DENIED && IsDirectory(path)) {
      *error = "it is a folder, not a file";
      return ReadStatus::kFailed;
    }
    *error = Describe(code);
    return (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) ? ReadStatus::kNotFound
                                                                          : ReadStatus::kFailed;
  }
  // A pipe or a device would block the read or answer without end.
  if (GetFileType(file) != FILE_TYPE_DISK) {
    *error = "it is not a regular file";
    CloseHandle(file);
    return ReadStatus::kFailed;
  }
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file, &size)) {
    *error = Describe(GetLastError());
    CloseHandle(file);
    return ReadStatus::kFailed;
  }
  if (static_cast<unsigned long long>(size.QuadPart) > max_bytes) {
    *error = "the file is larger than " + std::to_string(max_bytes) + " bytes";
    CloseHandle(file);
    return ReadStatus::kFailed;
  }
  std::string content;
  char buffer[65536];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
      *error = Describe(GetLastError());
      CloseHandle(file);
      return ReadStatus::kFailed;
    }
    if (got == 0) {
      break;
    }
    if (content.size() + got > max_bytes) {
      *error = "the file is larger than " + std::to_string(max_bytes) + " bytes";
      CloseHandle(file);
      return ReadStatus::kFailed;
    }
    content.append(buffer, got);
  }
  CloseHandle(file);
  *data = std::move(content);
  return ReadStatus::kOk;
}

bool WriteFileAtomically(const std::u16string& path, const std::string& data, std::string* error) {
  // A fresh name, created exclusively and never through a link: a file or link planted at a
  // predictable name could otherwise redirect the write to any file the caller may write.
  std::u16string temporary;
  HANDLE file = INVALID_HANDLE_VALUE;
  DWORD code = ERROR_FILE_EXISTS;
  for (int attempt = 0; attempt < kTemporaryNameAttempts && file == INVALID_HANDLE_VALUE &&
                        (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS);
       ++attempt) {
    if (!TemporaryName(path, &temporary)) {
      *error = "cannot create a temporary file name: " + Describe(GetLastError());
      return false;
    }
    file = CreateFileW(Wide(temporary), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    code = GetLastError();
  }
  if (file == INVALID_HANDLE_VALUE) {
    *error = "cannot create the temporary file " + sim::ToUtf8(temporary) + ": " + Describe(code);
    return false;
  }
  bool written = true;
  code = ERROR_SUCCESS;
  std::size_t offset = 0;
  while (written && offset < data.size()) {
    const std::size_t rest = data.size() - offset;
    const DWORD chunk = rest > 0x10000000u ? 0x10000000u : static_cast<DWORD>(rest);
    DWORD done = 0;
    if (!WriteFile(file, data.data() + offset, chunk, &done, nullptr) || done == 0) {
      written = false;
      code = GetLastError();
    }
    offset += done;
  }
  // Flushed before the rename, so that a crash never leaves a renamed but empty file.
  if (written && !FlushFileBuffers(file)) {
    written = false;
    code = GetLastError();
  }
  if (!CloseHandle(file) && written) {
    written = false;
    code = GetLastError();
  }
  if (!written) {
    DeleteFileW(Wide(temporary));
    *error = "cannot write the temporary file " + sim::ToUtf8(temporary) + ": " + Describe(code);
    return false;
  }
  // The rename replaces a link at path itself and never writes through it.
  if (!MoveFileExW(Wide(temporary), Wide(path),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    code = GetLastError();
    DeleteFileW(Wide(temporary));
    *error = "cannot replace the file: " + Describe(code);
    return false;
  }
  return true;
}

bool FileExists(const std::u16string& path) {
  const DWORD attributes = GetFileAttributesW(Wide(path));
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

void SleepMs(std::uint32_t milliseconds) {
  Sleep(milliseconds);
}

}  // namespace sim_os
