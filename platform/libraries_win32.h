// The Windows side of libraries that the other concerns share.
#ifndef FLINTMERE_PLATFORM_LIBRARIES_WIN32_H_
#define FLINTMERE_PLATFORM_LIBRARIES_WIN32_H_

#include <windows.h>

#include <cstring>

namespace platform {

// What GetProcAddress hands back, as the function type it is known to have; null for a null
// module or a missing export.
template <typename Fn>
Fn ExportOf(HMODULE module, const char* name) {
  FARPROC address = module != nullptr ? GetProcAddress(module, name) : nullptr;
  Fn function = nullptr;
  static_assert(sizeof(function) == sizeof(address), "exports are plain pointers");
  std::memcpy(&function, &address, sizeof(function));
  return function;
}

}  // namespace platform

#endif  // FLINTMERE_PLATFORM_LIBRARIES_WIN32_H_
