// The tool's own files and folders on disk (the two log folders, the log, and the lock file
// beside it) are never created, opened or written through a link: a planted link must not let
// an administrator's run write where someone else chose. The platform files build on this;
// the decisions are kept apart as plain functions so that both builds' unit tests can check
// what Wine cannot show (a reparse point, a DACL).
#ifndef FLINTMERE_PLATFORM_TOOL_FILES_H_
#define FLINTMERE_PLATFORM_TOOL_FILES_H_

#include <cstdint>
#include <string>

namespace platform {

// A file of the tool's split as "ROOT<sep>FOLDER<sep>FOLDER<sep>NAME": the root (the system
// drive, trusted as it is) and the two folders and the file below it, which must not be links.
// An empty root stands for the file system's root. False when the path has fewer parts.
struct ToolPath {
  std::u16string root;
  std::u16string folders[2];
  std::u16string name;
};
bool SplitToolPath(const std::u16string& path, char16_t separator, ToolPath* parts);

// The folder a new folder is created in: "C:\velsystem" -> "C:\", "/velsystem" -> "/",
// "/a/b" -> "/a", "b" -> ".".
std::u16string ParentFolder(const std::u16string& path, char16_t separator);

// Whether the final path that Windows reports for an open handle ("\\?\C:\..." or
// "\\?\UNC\server\share\...") names the expected path, without regard to ASCII case. Any other
// difference means that a link or junction took the open somewhere else.
bool IsSameFinalPath(const std::u16string& final_path, const std::u16string& expected);

// What Windows tells about an opened file or folder, and the decision on it: 0 when it may be
// used, otherwise the error number reported for the refusal (the platform's ELOOP for a
// reparse point, EMLINK for a file with more than one link, ENOENT for a file where a folder
// should be, as the system reports a path through a file, EINVAL for anything else).
struct OpenedFileFacts {
  bool is_disk_file;     // GetFileType said FILE_TYPE_DISK
  bool has_information;  // GetFileInformationByHandle succeeded
  uint32_t attributes;   // dwFileAttributes
  uint32_t links;        // nNumberOfLinks
  bool final_path_is_expected;
};
unsigned long RefuseOpenedFile(const OpenedFileFacts& facts, bool want_folder);

// The security descriptor, in SDDL, of the folders the tool creates on Windows: a protected
// DACL (nothing inherited from above) that gives SYSTEM and Administrators full control and
// Users read and execute, so that a standard user can neither swap a folder for a junction nor
// plant a file in it.
extern const char16_t kToolFolderSecurity[];

// --- per platform (tool_files-win32.cc, tool_files-posix.cc) ---------------------------------

// Creates one folder, never through a link: nothing is created when the folder it would sit
// in is a link (Windows: a reparse point, or a folder whose final path is another). On Windows
// the new folder gets kToolFolderSecurity.
void CreateToolFolder(const char16_t* path);

#if defined(_WIN32)
// Opens (creating when missing) a tool file for appending, deny-write, never through a link:
// the two folders above it and the file are checked as RefuseOpenedFile says. The HANDLE, or
// null with the C library's error number in `*error`.
void* OpenToolFileHandle(const char16_t* path, unsigned long* error);
// The C library's error number for the Win32 error of a failed open, as msvcrt maps it.
unsigned long ErrnoForWin32Error(unsigned long code);
#else
// Opens (creating when missing, mode 0644) a tool file with `access` (O_WRONLY | O_APPEND, or
// O_RDWR), walking from the root with O_NOFOLLOW for the two folders and the file, never
// blocking, and requires a regular file with one link. The descriptor (close-on-exec, blocking
// again), or -1 with the error number in `*error`: the system's own (ELOOP for a link, ENXIO
// for a FIFO that nobody reads, EISDIR for a folder), EMLINK for a file with more than one link,
// EINVAL for any other kind of file.
int OpenToolFile(const char16_t* path, int access, unsigned long* error);
#endif

}  // namespace platform

#endif  // FLINTMERE_PLATFORM_TOOL_FILES_H_
