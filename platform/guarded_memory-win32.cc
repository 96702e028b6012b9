// platform/guarded_memory.h for Windows. Only Windows-specific code belongs in this file.
#include <windows.h>

#include "platform/guarded_memory.h"
#include "platform/guarded_memory_internal.h"

namespace platform {

size_t PageSize() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwPageSize;
}

char* MapGuarded(size_t span, size_t page) {
  // Reserved without access; only the pages between the two guards are committed.
  char* base =
      static_cast<char*>(VirtualAlloc(nullptr, span + 2 * page, MEM_RESERVE, PAGE_NOACCESS));
  if (base == nullptr) {
    return nullptr;
  }
  if (span > 0 && VirtualAlloc(base + page, span, MEM_COMMIT, PAGE_READWRITE) == nullptr) {
    VirtualFree(base, 0, MEM_RELEASE);
    return nullptr;
  }
  return base;
}

void UnmapGuarded(char* base, size_t) {
  VirtualFree(base, 0, MEM_RELEASE);
}

}  // namespace platform
