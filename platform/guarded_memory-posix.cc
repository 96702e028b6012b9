// platform/guarded_memory.h for POSIX. Only POSIX-specific code belongs in this file.
#include <sys/mman.h>
#include <unistd.h>

#include "platform/guarded_memory.h"
#include "platform/guarded_memory_internal.h"

namespace platform {

// Places a block so that it ends exactly at a no-access page, with another such page in front.
// That leading page also stores the mapping's total size, which ReleaseGuarded reads back for
// munmap.
size_t PageSize() {
  return static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

char* MapGuarded(size_t span, size_t page) {
  const size_t total = span + 2 * page;
  void* mapped = mmap(nullptr, total, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) {
    return nullptr;
  }
  char* base = static_cast<char*>(mapped);
  if (mprotect(base, page, PROT_READ | PROT_WRITE) != 0 ||
      (span > 0 && mprotect(base + page, span, PROT_READ | PROT_WRITE) != 0)) {
    munmap(mapped, total);
    return nullptr;
  }
  // The size of the mapping goes into the leading page, which is then closed.
  *reinterpret_cast<size_t*>(base) = total;
  if (mprotect(base, page, PROT_NONE) != 0) {
    munmap(mapped, total);
    return nullptr;
  }
  return base;
}

void UnmapGuarded(char* base, size_t page) {
  if (mprotect(base, page, PROT_READ) != 0) {
    return;
  }
  munmap(base, *reinterpret_cast<size_t*>(base));
}

}  // namespace platform
