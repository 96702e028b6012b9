#include "platform/guarded_memory.h"

#include <gtest/gtest.h>

#include <cstdint>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>

#include <cerrno>
#endif

namespace platform {
namespace {

// Whether one byte at `address` can be read, asked of the system rather than by touching it.
bool Readable(const char* address) {
#if defined(_WIN32)
  MEMORY_BASIC_INFORMATION info;
  if (VirtualQuery(address, &info, sizeof(info)) != sizeof(info) || info.State != MEM_COMMIT) {
    return false;
  }
  return (info.Protect & (PAGE_NOACCESS | PAGE_GUARD)) == 0;
#else
  // write(2) into a pipe from an address that may not be read fails with EFAULT instead of
  // faulting (/dev/null would not read it at all).
  int fds[2];
  if (pipe(fds) != 0) {
    return true;
  }
  ssize_t n = write(fds[1], address, 1);
  int error = errno;
  close(fds[0]);
  close(fds[1]);
  return n == 1 || error != EFAULT;
#endif
}

TEST(GuardedMemoryTest, RecordsSitBetweenNoAccessPages) {
  constexpr size_t kRecord = 54432;  // one adapter record
  for (size_t count : {0, 1, 2, 3, 77}) {
    SCOPED_TRACE(count);
    const size_t bytes = count * kRecord;
    char* memory = static_cast<char*>(AllocateGuarded(bytes));
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(memory) % 32, 0u);  // 54,432 is 32 times 1,701
    for (size_t i = 0; i < bytes; i += 4093) {
      EXPECT_EQ(memory[i], 0);
      memory[i] = 1;
    }
    if (bytes > 0) {
      EXPECT_TRUE(Readable(memory));
      EXPECT_TRUE(Readable(memory + bytes - 1));
    }
    EXPECT_FALSE(Readable(memory + bytes));  // the first byte past the end
    // The page before the first one: an underrun of more than the slack faults too.
    EXPECT_FALSE(Readable(memory - (reinterpret_cast<uintptr_t>(memory) % 4096) - 1));
    ReleaseGuarded(memory);
  }
  ReleaseGuarded(nullptr);
}

}  // namespace
}  // namespace platform
