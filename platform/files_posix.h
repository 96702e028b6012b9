// The POSIX side of files that the other concerns share.
#ifndef FLINTMERE_PLATFORM_FILES_POSIX_H_
#define FLINTMERE_PLATFORM_FILES_POSIX_H_

#include <cstddef>

namespace platform {

// Writes all of `bytes` to `fd`, calling again after an interrupted or short write; false at
// the first failure. Only write(2) is called, so that a signal handler may use it.
bool WriteAll(int fd, const char* bytes, size_t count);

}  // namespace platform

#endif  // FLINTMERE_PLATFORM_FILES_POSIX_H_
