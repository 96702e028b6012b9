// platform/files.h for Windows. Only Windows-specific code belongs in this file.
#include <windows.h>

#include <vector>

#include "platform/files.h"

namespace platform {

const char16_t kPathSeparator = u'\\';

namespace {

const wchar_t* W(const char16_t* text) {
  return reinterpret_cast<const wchar_t*>(text);
}

}  // namespace

std::u16string FullPath(const char16_t* path) {
  DWORD n = GetFullPathNameW(W(path), 0, nullptr, nullptr);
  if (n == 0) {
    return path;
  }
  std::vector<wchar_t> buffer(n);
  DWORD written = GetFullPathNameW(W(path), n, buffer.data(), nullptr);
  if (written == 0 || written >= n) {
    return path;
  }
  return std::u16string(reinterpret_cast<const char16_t*>(buffer.data()), written);
}

bool IsRegularFile(const char16_t* path) {
  DWORD attributes = GetFileAttributesW(W(path));
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

bool PathExists(const char16_t* path) {
  return GetFileAttributesW(W(path)) != INVALID_FILE_ATTRIBUTES;
}

std::u16string TemporaryFolder() {
  wchar_t buffer[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
  if (n == 0 || n > MAX_PATH) {
    return u".";
  }
  std::u16string folder(reinterpret_cast<const char16_t*>(buffer), n);
  if (folder.size() > 1 && folder.back() == u'\\') {
    folder.pop_back();
  }
  return folder;
}

void RemoveFile(const char16_t* path) {
  DeleteFileW(W(path));
}

}  // namespace platform
