// platform/guarded_memory.h for Windows. Only Windows-specific code belongs in this file.
#include <windows.h>

#include <cstdint>

#include "platform/guarded_memory.h"

namespace platform {

namespace {

size_t PageSize() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwPageSize;
}

}  // namespace

void* AllocateGuarded(size_t bytes) {
  const size_t page = PageSize();
  if (bytes > SIZE_MAX - 3 * page) {
    return nullptr;
  }
  const size_t span = (bytes + page - 1) / page * page;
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
  return base + page + span - bytes;
}

void ReleaseGuarded(void* memory) {
  if (memory == nullptr) {
    return;
  }
  const size_t page = PageSize();
  uintptr_t first = reinterpret_cast<uintptr_t>(memory) / page * page;
  VirtualFree(reinterpret_cast<void*>(first - page), 0, MEM_RELEASE);
}

}  // namespace platform
