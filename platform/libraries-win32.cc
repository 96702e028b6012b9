// platform/libraries.h for Windows. Only Windows-specific code belongs in this file.
#include <windows.h>

#include <cstring>

#include "platform/libraries.h"
#include "platform/libraries_internal.h"
#include "platform/support-win32.h"

namespace platform {

const char16_t kLibrarySuffix[] = u".dll";

namespace {

HMODULE Kernel32() {
  return GetModuleHandleW(L"kernel32.dll");
}

}  // namespace

SearchRestriction RestrictLibrarySearchWith(void* kernel32) {
  // Windows 7 without KB2533623 lacks SetDefaultDllDirectories: looked up, not imported.
  using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
  auto set_default = ExportOf<SetDefaultDllDirectoriesFn>(static_cast<HMODULE>(kernel32),
                                                          "SetDefaultDllDirectories");
  if (set_default != nullptr && set_default(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS)) {
    return SearchRestriction::kDefaultDirectories;
  }
  // At least the current folder leaves the search order.
  SetDllDirectoryW(L"");
  return SearchRestriction::kDllDirectoryCleared;
}

unsigned long LibraryLoadFlagsFor(void* kernel32) {
  // The LOAD_LIBRARY_SEARCH_* flags came with AddDllDirectory; a system without it refuses them.
  if (ExportOf<FARPROC>(static_cast<HMODULE>(kernel32), "AddDllDirectory") != nullptr) {
    return LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32;
  }
  // The library's folder then takes the place of the program's at the head of the search.
  return LOAD_WITH_ALTERED_SEARCH_PATH;
}

void RestrictLibrarySearch() {
  RestrictLibrarySearchWith(Kernel32());
}

bool ListRegularFiles(const char16_t* folder, std::vector<std::u16string>* names) {
  names->clear();
  // An empty folder would make the query "\*": the root of the current drive.
  if (folder == nullptr || folder[0] == 0) {
    return false;
  }
  std::u16string query(folder);
  query += u"\\*";
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(W(query.c_str()), &data);
  if (find == INVALID_HANDLE_VALUE) {
    return false;
  }
  const DWORD not_regular =
      FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
  do {
    if ((data.dwFileAttributes & not_regular) == 0) {
      names->push_back(reinterpret_cast<const char16_t*>(data.cFileName));
    }
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return true;
}

void* LoadLibraryByPath(const char16_t* path, unsigned long* error) {
  static const DWORD flags = LibraryLoadFlagsFor(Kernel32());
  HMODULE library = LoadLibraryExW(W(path), nullptr, flags);
  *error = library == nullptr ? GetLastError() : 0;
  return library;
}

void* FindExport(void* library, const char* name) {
  return ExportOf<void*>(static_cast<HMODULE>(library), name);
}

}  // namespace platform
