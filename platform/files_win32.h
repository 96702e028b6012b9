// The Windows side of files that the other concerns share.
#ifndef FLINTMERE_PLATFORM_FILES_WIN32_H_
#define FLINTMERE_PLATFORM_FILES_WIN32_H_

#include <windows.h>

#include <cstddef>

namespace platform {

// The tool's UTF-16 text as the system's wide strings, which are the same units.
inline const wchar_t* W(const char16_t* text) {
  return reinterpret_cast<const wchar_t*>(text);
}
inline wchar_t* W(char16_t* text) {
  return reinterpret_cast<wchar_t*>(text);
}

// Writes all of `bytes` to `handle`, calling again after a short write; false at the first
// failure. In pieces of 64 KiB, which a console also takes; no C runtime is used, so that a
// fault report may use it.
bool WriteAll(HANDLE handle, const char* bytes, size_t count);

}  // namespace platform

#endif  // FLINTMERE_PLATFORM_FILES_WIN32_H_
