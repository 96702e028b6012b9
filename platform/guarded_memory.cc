// The guarded block's layout, the same on every system: a no-access page, the pages of the
// block, a no-access page, with the block ending where the trailing one begins.
#include "platform/guarded_memory.h"

#include <cstdint>

#include "platform/guarded_memory_internal.h"

namespace platform {

void* AllocateGuarded(size_t bytes) {
  const size_t page = PageSize();
  if (bytes > SIZE_MAX - 3 * page) {
    return nullptr;
  }
  const size_t span = (bytes + page - 1) / page * page;
  char* base = MapGuarded(span, page);
  return base != nullptr ? base + page + span - bytes : nullptr;
}

void ReleaseGuarded(void* memory) {
  if (memory == nullptr) {
    return;
  }
  const size_t page = PageSize();
  uintptr_t first = reinterpret_cast<uintptr_t>(memory) / page * page;
  UnmapGuarded(reinterpret_cast<char*>(first - page), page);
}

}  // namespace platform
