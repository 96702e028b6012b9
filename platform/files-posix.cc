// platform/files.h for POSIX. Only POSIX-specific code belongs in this file.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "platform/utf8.h"

namespace platform {

const char16_t kPathSeparator = u'/';

std::u16string FullPath(const char16_t* path) {
  if (char* resolved = realpath(Utf16ToUtf8(path).c_str(), nullptr)) {
    std::u16string full = Utf8ToUtf16(resolved);
    std::free(resolved);
    return full;
  }
  if (path[0] == u'/') {
    return path;
  }
  std::string folder(4096, '\0');
  if (getcwd(&folder[0], folder.size()) == nullptr) {
    return path;
  }
  folder.resize(folder.find('\0'));
  return Utf8ToUtf16(folder) + u"/" + path;
}

bool IsRegularFile(const char16_t* path) {
  struct stat status;
  return stat(Utf16ToUtf8(path).c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool PathExists(const char16_t* path) {
  struct stat status;
  return lstat(Utf16ToUtf8(path).c_str(), &status) == 0;
}

std::u16string TemporaryFolder() {
  const char* folder = std::getenv("TMPDIR");
  std::string text = folder != nullptr && folder[0] != 0 ? folder : "/tmp";
  while (text.size() > 1 && text.back() == '/') {
    text.pop_back();
  }
  return Utf8ToUtf16(text);
}

void RemoveFile(const char16_t* path) {
  unlink(Utf16ToUtf8(path).c_str());
}

}  // namespace platform
