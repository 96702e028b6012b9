// platform/libraries.h for POSIX. Only POSIX-specific code belongs in this file.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "platform/libraries.h"
#include "platform/libraries_internal.h"
#include "platform/utf8.h"

namespace platform {

const char16_t kLibrarySuffix[] = u".so";

// A full path is always loaded: the loader's search path never plays a part.
void RestrictLibrarySearch() {}

bool ListRegularFiles(const char16_t* folder, std::vector<std::u16string>* names) {
  names->clear();
  if (folder == nullptr || folder[0] == 0) {
    return false;
  }
  DIR* dir = opendir(Utf16ToUtf8(folder).c_str());
  if (dir == nullptr) {
    return false;
  }
  while (struct dirent* entry = readdir(dir)) {
    struct stat status;
    if (fstatat(dirfd(dir), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(status.st_mode)) {
      names->push_back(Utf8ToUtf16(entry->d_name));
    }
  }
  closedir(dir);
  return true;
}

void* LoadLibraryByPath(const char16_t* path, unsigned long* error) {
  *error = 0;
  return dlopen(Utf16ToUtf8(path).c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* FindExport(void* library, const char* name) {
  return dlsym(library, name);
}

}  // namespace platform
