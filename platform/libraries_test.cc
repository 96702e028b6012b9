/*
 * Checks parts of the library loader against real files and modules. The portable tests list a
 * temporary folder and try an empty folder name. On Windows, further tests pass module handles to
 * the search-support functions, so that either branch can be reached on one system, and then use
 * the fallback flags for a real load.
 */
#include "platform/libraries.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/temp_folder.h"

#if defined(_WIN32)
#include <windows.h>

#include "platform/support-win32.h"
#endif

namespace platform {
namespace {

TEST(ListRegularFilesTest, OnlyRegularFiles) {
  testing_support::TempFolder folder;
  // The folder carries a .dll name so that only its type, not its name, can keep it out of the
  // list.
  std::filesystem::create_directory(folder.path() / "sub.dll");
  { std::ofstream(folder.path() / "a.dll") << "a"; }
  std::vector<std::u16string> names;
  ASSERT_TRUE(ListRegularFiles(testing_support::ToU16(folder.path()).c_str(), &names));
  EXPECT_EQ(names, std::vector<std::u16string>{u"a.dll"});
}

TEST(ListRegularFilesTest, AnEmptyFolderNameIsNotTheCurrentDrive) {
  // Filled beforehand to show that a failed listing also clears what the vector held.
  std::vector<std::u16string> names = {u"stale"};
  EXPECT_FALSE(ListRegularFiles(u"", &names));
  EXPECT_TRUE(names.empty());
}

#if defined(_WIN32)
// Wine always offers the LOAD_LIBRARY_SEARCH_* support, so the fallbacks for a system without it
// are shown with a module that lacks the kernel32 exports: the test program itself.
TEST(LibrarySearchSupportTest, FallsBackWhenTheSystemLacksSearchFlags) {
  void* kernel32 = GetModuleHandleW(L"kernel32.dll");
  void* without = GetModuleHandleW(nullptr);
  ASSERT_NE(kernel32, nullptr);
  EXPECT_EQ(RestrictLibrarySearchWith(kernel32), SearchRestriction::kDefaultDirectories);
  EXPECT_EQ(RestrictLibrarySearchWith(without), SearchRestriction::kDllDirectoryCleared);
  EXPECT_EQ(
      LibraryLoadFlagsFor(kernel32),
      static_cast<unsigned long>(LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32));
  EXPECT_EQ(LibraryLoadFlagsFor(without),
            static_cast<unsigned long>(LOAD_WITH_ALTERED_SEARCH_PATH));
}

TEST(LibrarySearchSupportTest, TheFallbackFlagsLoadAFullPath) {
  wchar_t path[MAX_PATH];
  ASSERT_GT(GetSystemDirectoryW(path, MAX_PATH), 0u);
  // The altered search path flag needs an absolute path, so the file is named in full.
  std::wstring full = std::wstring(path) + L"\\version.dll";
  HMODULE library =
      LoadLibraryExW(full.c_str(), nullptr, LibraryLoadFlagsFor(GetModuleHandleW(nullptr)));
  EXPECT_NE(library, nullptr) << GetLastError();
}
#endif

}  // namespace
}  // namespace platform
