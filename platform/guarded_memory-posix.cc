// platform/guarded_memory.h for POSIX. Only POSIX-specific code belongs in this file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "platform/guarded_memory.h"

namespace platform {

namespace {

// Places a block so that it ends exactly at a no-access page, with another such page in front.
// That leading page also stores the mapping's total size, which ReleaseGuarded reads back for
// munmap.
size_t PageSize() {
  return static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

}  // namespace

void* AllocateGuarded(size_t bytes) {
  const size_t page = PageSize();
  // Leaves room for rounding up and for two guard pages without wrapping.
  if (bytes > SIZE_MAX - 3 * page) {
    return nullptr;
  }
  const size_t span = (bytes + page - 1) / page * page;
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
  // With 4096-byte pages, 5000 bytes give a span of 8192 and start at base + 7288.
  return base + page + span - bytes;
}

void ReleaseGuarded(void* memory) {
  if (memory == nullptr) {
    return;
  }
  const size_t page = PageSize();
  // Rounding down finds the first usable page: base + 7288 gives base + 4096, one page past the
  // base.
  uintptr_t first = reinterpret_cast<uintptr_t>(memory) / page * page;
  char* base = reinterpret_cast<char*>(first - page);
  if (mprotect(base, page, PROT_READ) != 0) {
    return;
  }
  munmap(base, *reinterpret_cast<size_t*>(base));
}

}  // namespace platform
