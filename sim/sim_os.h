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
#else
constexpr char16_t kPathSeparator = u'/';
#endif

// True for every character the OS accepts between path components.
inline bool is_path_separator(char16_t c) {
#if defined(_WIN32)
  return c == u'\\' || c == u'/';
#else
  return c == u'/';
#endif
}

enum class ReadStatus { kOk, kNotFound, kFailed };

// Reads a whole regular file. Files larger than max_bytes are refused rather than loaded.
// On failure *error holds a short reason in UTF-8.
ReadStatus read_file(const std::u16string& path, std::size_t max_bytes, std::string* data,
                     std::string* error);

// Replaces path with data so that readers see either the old or the new content: the data
// goes to a temporary file beside path, which is flushed and then renamed over path. On
// failure the temporary file is removed and path is left as it was.
bool write_file_atomically(const std::u16string& path, const std::string& data, std::string* error);

// Where write_file_atomically puts the data before the rename: beside path, named after
// this process so that two processes never share it.
std::u16string temporary_path_for(const std::u16string& path);

// True when path names an existing regular file.
bool file_exists(const std::u16string& path);

void sleep_ms(std::uint32_t milliseconds);

}  // namespace sim_os

#endif  // FLINTMERE_SIM_SIM_OS_H_
