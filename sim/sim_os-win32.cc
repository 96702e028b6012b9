#include <windows.h>

#include "sim/sim_os.h"
#include "sim/text.h"

namespace sim_os {
namespace {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide characters are UTF-16 units");

const wchar_t* wide(const std::u16string& text) {
  return reinterpret_cast<const wchar_t*>(text.c_str());
}

std::string describe(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (length != 0 && buffer != nullptr) {
    text = sim::to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(buffer), length));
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

bool is_directory(const std::u16string& path) {
  const DWORD attributes = GetFileAttributesW(wide(path));
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

ReadStatus read_file(const std::u16string& path, std::size_t max_bytes, std::string* data,
                     std::string* error) {
  HANDLE file =
      CreateFileW(wide(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    if (code == ERROR_ACCESS_DENIED && is_directory(path)) {
      *error = "it is a folder, not a file";
      return ReadStatus::kFailed;
    }
    *error = describe(code);
    return (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) ? ReadStatus::kNotFound
                                                                          : ReadStatus::kFailed;
  }
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file, &size)) {
    *error = describe(GetLastError());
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
    if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
      *error = describe(GetLastError());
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

bool write_file_atomically(const std::u16string& path, const std::string& data,
                           std::string* error) {
  const std::u16string temporary = temporary_path_for(path);
  HANDLE file = CreateFileW(wide(temporary), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *error = "cannot create the temporary file " + sim::to_utf8(temporary) + ": " +
             describe(GetLastError());
    return false;
  }
  bool written = true;
  DWORD code = ERROR_SUCCESS;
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
    DeleteFileW(wide(temporary));
    *error = "cannot write the temporary file " + sim::to_utf8(temporary) + ": " + describe(code);
    return false;
  }
  if (!MoveFileExW(wide(temporary), wide(path),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    code = GetLastError();
    DeleteFileW(wide(temporary));
    *error = "cannot replace the file: " + describe(code);
    return false;
  }
  return true;
}

std::u16string temporary_path_for(const std::u16string& path) {
  const std::string pid = std::to_string(GetCurrentProcessId());
  return path + u".tmp-" + std::u16string(pid.begin(), pid.end());
}

bool file_exists(const std::u16string& path) {
  const DWORD attributes = GetFileAttributesW(wide(path));
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

void sleep_ms(std::uint32_t milliseconds) {
  Sleep(milliseconds);
}

}  // namespace sim_os
