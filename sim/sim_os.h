// The few operating-system services the simulated vendor library needs. Paths are UTF-16
// as they arrive through the entry points; the POSIX side converts them to UTF-8.
#ifndef FLINTMERE_SIM_SIM_OS_H_
#define FLINTMERE_SIM_SIM_OS_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace sim_os {

#if defined(_WIN32)
constexpr char16_t kPathSeparator = u'\\';
// What may end the folder part of a path: a separator, or the colon of a drive ("C:name").
constexpr const char16_t* kFolderEnds = u"\\/:";
#else
constexpr char16_t kPathSeparator = u'/';
constexpr const char16_t* kFolderEnds = u"/";
#endif

// True for every character the OS accepts between path components.
inline bool IsPathSeparator(char16_t c) {
#if defined(_WIN32)
  return c == u'\\' || c == u'/';
#else
  return c == u'/';
#endif
}

enum class ReadStatus { kOk, kNotFound, kFailed };

// Reads a whole regular file. Anything else (a folder, a FIFO, a device) is refused without
// waiting on it, and files larger than max_bytes are refused rather than loaded. On failure
// *error holds a short reason in UTF-8.
ReadStatus ReadFile(const std::u16string& path, std::size_t max_bytes, std::string* data,
                    std::string* error);

// Replaces path with data so that readers see either the old or the new content: the data
// goes to a new temporary file beside path, ".<name>.<16 random hex digits>.tmp", created
// exclusively and never through a link, which is flushed and then renamed over path. A link
// at path is replaced, not followed. On failure the temporary file is removed and path is
// left as it was.
bool WriteFileAtomically(const std::u16string& path, const std::string& data, std::string* error);

// Fills buffer with unpredictable bytes; false when the system cannot provide them.
using RandomFill = bool (*)(unsigned char* buffer, std::size_t size);
// Replaces the source of the random part of temporary names, so that tests can plant files
// at the names a write will try. Returns the previous source.
RandomFill SetRandomFillForTesting(RandomFill fill);

// True when path names an existing regular file.
bool FileExists(const std::u16string& path);

void SleepMs(std::uint32_t milliseconds);

// --- between the shared part (sim_os.cc) and each system's half ---------------------------

// The system's own source of unpredictable bytes, the RandomFill unless a test replaces it.
bool SystemRandom(unsigned char* buffer, std::size_t size);

// ".<name>.<16 hex digits>.tmp" in the folder of path, from the RandomFill. Hidden, and never the
// name of a file an earlier run or another process left behind on purpose; false when no
// random bytes can be had. A write tries this many before it gives up.
bool TemporaryName(const std::u16string& path, std::u16string* temporary);
constexpr int kTemporaryNameAttempts = 8;

}  // namespace sim_os

#endif  // FLINTMERE_SIM_SIM_OS_H_
