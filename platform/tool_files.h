// The tool's own files and folders on disk (the two log folders, the log, and the lock file
// beside it) are never created, opened or written through a link: a planted link must not let
// an administrator's run write where someone else chose. The platform files build on this;
// the decisions are kept apart as plain functions so that both builds' unit tests can check
// what Wine cannot show (a reparse point, a DACL).
#ifndef FLINTMERE_PLATFORM_TOOL_FILES_H_
#define FLINTMERE_PLATFORM_TOOL_FILES_H_

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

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

// The error number of a tool file refused because a folder above it is not the administrators'
// own: owned by another account, or open to changes by others (see README).
constexpr unsigned long kUntrustedFolder = EPERM;

// Whether a refusal comes from what was found at the path rather than from the moment (a
// sharing violation, a folder not made yet): such a path is not opened again in this run, so
// that a racer gets one chance, not one per log line.
bool IsLastingRefusal(unsigned long error);
// The lasting refusal remembered for a path, or 0; and remembering one.
unsigned long RememberedRefusal(const std::u16string& path);
void RememberRefusal(const std::u16string& path, unsigned long error);

// POSIX: the decision on an opened folder of the tool's, from its owner and mode: 0, or
// kUntrustedFolder unless it is owned by root or the effective user and writable by nobody
// else. Such a folder is refused, never changed.
unsigned long RefuseFolderOwner(uint32_t owner, uint32_t mode, uint32_t effective_user);

// Windows: who an entry of a security descriptor names, as far as trust goes. The running
// user is the administrator's own account, which owns what it creates when the system's
// policy makes the creator the owner (and always under Wine).
enum class Trustee { kSystem, kAdministrators, kRunningUser, kCreatorOwner, kOther };
struct AccessEntry {
  bool allows;  // an allow entry; deny entries take nothing away from trust
  Trustee trustee;
  uint32_t mask;
};
struct ObjectSecurity {
  bool readable;  // the owner and access list could be read
  Trustee owner;
  bool has_dacl;  // false: a null access list, which lets everyone do anything
  std::vector<AccessEntry> entries;
};
// The rights that no one but the trusted may hold: on a folder, to write, delete or change its
// permissions (generic forms included); on the lock file, any right that could hold it open.
extern const uint32_t kFolderChangeRights;
extern const uint32_t kLockFileRights;
enum class Verdict { kTrusted, kPutRight, kRefused };
// Refused when the owner is not SYSTEM, Administrators or the running user (or the descriptor
// cannot be read); put right when an entry lets anyone else hold one of `rights`.
Verdict JudgeSecurity(const ObjectSecurity& security, uint32_t rights);

// The folders whose access list this run has put right, for the log to say so; each is told
// once.
std::vector<std::u16string> TakePutRightFolders();
void NotePutRightFolder(const std::u16string& folder);

// The security descriptor, in SDDL, of the velsystem folder the tool creates on Windows: a
// protected DACL (nothing inherited from above) that gives SYSTEM and Administrators full control
// and Users read and execute, so that a standard user can neither swap a folder for a junction nor
// plant a file in it.
extern const char16_t kToolFolderSecurity[];
// That of the log folder, which holds the log, the lock and the record: SYSTEM and
// Administrators only, so that no standard user can open the log and deny the run its writes.
extern const char16_t kLogFolderSecurity[];
// That of the lock file on Windows: only SYSTEM and Administrators may open it, so that no
// standard user can hold it and keep every run from flashing.
extern const char16_t kLockFileSecurity[];

// --- per platform (tool_files-win32.cc, tool_files-posix.cc) ---------------------------------

// Creates one folder, never through a link: nothing is created when the folder it would sit
// in is a link (Windows: a reparse point, or a folder whose final path is another). On Windows
// the new folder gets kLogFolderSecurity when it is `log_folder`, else kToolFolderSecurity.
void CreateToolFolder(const char16_t* path, bool log_folder);

#if defined(_WIN32)
// Opens the two folders of a tool path, each relative to the one above and checked on its
// handle (RefuseOpenedFile, then its owner and access list by JudgeSecurity: a folder is put
// right, and noted for the log, or refused with kUntrustedFolder). The log folder's HANDLE,
// held without delete sharing, and its path in `*folder_path`; or null with the C library's
// error number in `*error`. Every tool file is opened or made relative to it.
void* OpenToolFolderHandle(const ToolPath& parts, std::u16string* folder_path,
                           unsigned long* error);
// Creates `name` exclusively in such a folder, for writing and for being renamed or deleted by
// its handle, checked as a tool file and deleted again when refused. The HANDLE, or null with
// the error number in `*error`.
void* CreateToolFileIn(void* folder, const std::u16string& folder_path, const std::u16string& name,
                       unsigned long* error);
// Renames a file made by CreateToolFileIn to `name` in the same folder, replacing what is there
// (a link there is replaced, never followed), once the folder's handle has been checked again.
// False, with the error number in `*error`, when it could not be done, or when the file is
// found anywhere else afterwards (it is then deleted).
bool ReplaceToolFileIn(void* folder, const std::u16string& folder_path, void* file,
                       const std::u16string& name, unsigned long* error);
// The names in such a folder (none when it cannot be listed).
std::vector<std::u16string> ListToolFolder(void* folder);
// Deletes `name` in such a folder when it is a plain file with that one name: a reparse point
// there is left alone, never followed.
void DeleteToolFileIn(void* folder, const std::u16string& name);
// Deletes a file made by CreateToolFileIn under `name` in `folder` and closes its handle; the
// name is looked at again afterwards, so that nothing of this run's is left there.
void RemoveToolFileIn(void* folder, const std::u16string& name, void* file);

// Opens (creating when missing) a tool file, never through a link: each folder is opened once,
// relative to the one above it, and checked on its handle (RefuseOpenedFile, then its owner
// and access list by JudgeSecurity: a folder is put right or refused with kUntrustedFolder);
// the file is opened relative to the last one and checked the same way, and removed again when
// this run created it and it is refused. The log is opened for appending, deny-write; the lock
// file (OpenToolLockHandle) for reading and writing, shared with no one. The HANDLE, or null
// with the C library's error number in `*error` and, for the lock, in `*in_use` whether another
// process holds it.
void* OpenToolFileHandle(const char16_t* path, unsigned long* error);
void* OpenToolLockHandle(const char16_t* path, unsigned long* error, bool* in_use);
// The C library's error number for the Win32 error of a failed open, as msvcrt maps it.
unsigned long ErrnoForWin32Error(unsigned long code);
#else
// Opens the two folders of a tool path with O_NOFOLLOW, each relative to the one above and
// checked on its descriptor by RefuseFolderOwner. The log folder's descriptor (close-on-exec),
// or -1 with the error number in `*error`. Every tool file is opened or made relative to it.
int OpenToolFolder(const ToolPath& parts, unsigned long* error);

// Opens (creating when missing, mode 0600) a tool file with `access` (O_WRONLY | O_APPEND, or
// O_RDWR), walking from the root with O_NOFOLLOW for the two folders and the file, each folder
// checked on its descriptor by RefuseFolderOwner, never blocking, and requires a regular file
// whose one link is its name in the log folder, owned by root or the effective user; one that
// group or others may open is made the owner's alone. The descriptor (close-on-exec, blocking
// again), or -1 with the error number in `*error`: the system's own (ELOOP for a link, ENXIO for
// a FIFO that nobody reads, EISDIR for a folder, ENOTDIR for a file in a folder's place),
// kUntrustedFolder (also for a file of another account's), EMLINK for a file with more than one
// link, EINVAL for any other kind of file. A file this call created and then refused is removed; a
// lasting refusal is remembered.
int OpenToolFile(const char16_t* path, int access, unsigned long* error);
#endif

}  // namespace platform

#endif  // FLINTMERE_PLATFORM_TOOL_FILES_H_
