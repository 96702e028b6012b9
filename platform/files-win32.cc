// platform/files.h for Windows. Only Windows-specific code belongs in this file.
#include <windows.h>

#include <vector>

#include "platform/files.h"
#include "platform/support-win32.h"

namespace platform {

// Does the same path and whole-file work through the wide-character Windows calls, to which W
// passes the UTF-16 text without conversion. Reading and writing both get their handle from
// OpenFor and close it before returning. CreatePrivateFolder draws a random name under
// TemporaryFolder and lets the creation itself decide whether that name was free. Failures come
// back as false, an empty string or a fallback path, while the two removals report nothing.
const char16_t kPathSeparator = u'\\';

namespace {}  // namespace

// RtlGenRandom, exported by advapi32 under this name.
extern "C" BOOLEAN WINAPI SystemFunction036(PVOID buffer, ULONG length);

namespace {

// While the handle is open others may open the file for reading only, and the open itself fails if
// someone already holds the file for writing.
HANDLE OpenFor(const char16_t* path, DWORD access, DWORD disposition) {
  return CreateFileW(W(path), access, FILE_SHARE_READ, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}

}  // namespace

std::u16string FullPath(const char16_t* path) {
  // Asked with no buffer, the call returns the size including the terminator; on success the
  // second call returns the length without it. For "C:\a" that is 5, then 4. A second result of
  // `n` or more means the path outgrew the buffer in between, so the buffer is not used.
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

bool IsFolder(const char16_t* path) {
  DWORD attributes = GetFileAttributesW(W(path));
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool PathExists(const char16_t* path) {
  return GetFileAttributesW(W(path)) != INVALID_FILE_ATTRIBUTES;
}

std::u16string TemporaryFolder() {
  wchar_t buffer[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
  // A result above MAX_PATH would be a required size rather than a length, so the buffer must not
  // be read then.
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

std::u16string CreatePrivateFolder() {
  const std::u16string parent = TemporaryFolder();
  for (int attempt = 0; attempt < 16; ++attempt) {
    unsigned char random[8];
    if (!SystemFunction036(random, sizeof(random))) {
      return std::u16string();
    }
    std::u16string path = parent + u"\\flintmere-check-";
    // Each byte gives two hex digits, high half first: 0x3f adds "3" and "f", and the eight bytes
    // make 16 digits.
    for (unsigned char byte : random) {
      path.push_back(u"0123456789abcdef"[byte >> 4]);
      path.push_back(u"0123456789abcdef"[byte & 15]);
    }
    // Fails when anything is there already, a link included: the folder is always a new one.
    if (CreateDirectoryW(W(path.c_str()), nullptr)) {
      return path;
    }
    // Only a name already taken is worth another draw; any other error, such as a missing parent,
    // would just repeat.
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
      return std::u16string();
    }
  }
  return std::u16string();
}

void RemoveFolder(const char16_t* path) {
  RemoveDirectoryW(W(path));
}

bool ReadWholeFile(const char16_t* path, size_t most, std::string* bytes) {
  HANDLE file = OpenFor(path, GENERIC_READ, OPEN_EXISTING);
  if (file == INVALID_HANDLE_VALUE) {
    return false;
  }
  bytes->clear();
  // Pipes and consoles are turned away here, before the first ReadFile could wait on them. `bytes`
  // is already empty by then.
  bool read_all = GetFileType(file) == FILE_TYPE_DISK;
  char buffer[65536];
  while (read_all && bytes->size() <= most) {
    DWORD n = 0;
    // Never more than the buffer, so the cast to DWORD below loses nothing.
    size_t take =
        most + 1 - bytes->size() < sizeof(buffer) ? most + 1 - bytes->size() : sizeof(buffer);
    if (!ReadFile(file, buffer, static_cast<DWORD>(take), &n, nullptr)) {
      read_all = false;
    } else if (n == 0) {
      // A successful read of zero bytes is the end of the file, so `read_all` stays true.
      break;
    } else {
      bytes->append(buffer, n);
    }
  }
  CloseHandle(file);
  return read_all;
}

bool WriteWholeFile(const char16_t* path, const std::string& bytes) {
  HANDLE file = OpenFor(path, GENERIC_WRITE, CREATE_ALWAYS);
  if (file == INVALID_HANDLE_VALUE) {
    return false;
  }
  bool ok = WriteAll(file, bytes.data(), bytes.size());
  // CloseHandle comes first so that the handle is closed even when writing failed.
  return CloseHandle(file) && ok;
}

bool WriteAll(HANDLE handle, const char* bytes, size_t count) {
  while (count > 0) {
    DWORD written = 0;
    // The limit is applied before the cast, so a `count` beyond 32 bits is not truncated: 150,000
    // bytes go out as 65,536, 65,536 and 18,928.
    DWORD chunk = count > 0x10000 ? 0x10000 : static_cast<DWORD>(count);
    // Success with nothing written counts as failure, or the loop could spin without progress.
    if (!WriteFile(handle, bytes, chunk, &written, nullptr) || written == 0) {
      return false;
    }
    bytes += written;
    count -= written;
  }
  return true;
}

}  // namespace platform
