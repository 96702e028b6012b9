// What the log folder's parts share and nothing outside platform/ uses: the decisions, kept
// apart as plain functions so that both builds' unit tests can check what Wine cannot show (a
// reparse point, a DACL), and what each system's half (log_folder-posix.cc, log_folder-win32.cc)
// gives the shared part, log_folder.cc: the system calls alone.
#ifndef FLINTMERE_PLATFORM_LOG_FOLDER_INTERNAL_H_
#define FLINTMERE_PLATFORM_LOG_FOLDER_INTERNAL_H_

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/log_folder.h"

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
  bool has_information;  // the attributes and the link count could be read
  uint32_t attributes;   // dwFileAttributes
  uint32_t links;        // nNumberOfLinks
  bool final_path_is_expected;
};
unsigned long RefusalOfOpenedFacts(const OpenedFileFacts& facts, bool want_folder);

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
unsigned long RefusalOfFolderOwner(uint32_t owner, uint32_t mode, uint32_t effective_user);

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

// Notes a folder whose access list this run has put right, for TakePutRightFolders.
void NotePutRightFolder(const std::u16string& folder);

// The log folder of a tool path, opened and held: the two folders are opened each relative to
// the one above (POSIX: with O_NOFOLLOW, judged by RefusalOfFolderOwner; Windows: judged by
// RefusalOfOpenedFacts, then by JudgeSecurity on its owner and access list, so that a folder is
// put right, and noted for the log, or refused with kUntrustedFolder; held without delete
// sharing). Every tool file is opened or made relative to it. Null with the error number in
// `*error`.
struct LogFolder;
LogFolder* OpenLogFolder(const ToolPath& parts, unsigned long* error);
void CloseLogFolder(LogFolder* folder);

// A system file: the descriptor (POSIX) or HANDLE (Windows), or kNoFile.
using RawFile = intptr_t;
constexpr RawFile kNoFile = -1;

// Opens (creating when missing) the log or the lock file in its log folder, never through a
// link, and requires a plain file whose one name is its name there; a file this call created
// and then refused is removed, and a lasting refusal is remembered. POSIX: mode 0600, owned by
// root or the effective user (one that group or others may open is made the owner's alone),
// opened without blocking and blocking again; the log for appending, the lock for reading and
// writing. Windows: the log for appending, deny-write; the lock for reading and writing, shared
// with no one, its access list judged by JudgeSecurity. kNoFile with the error number in
// `*error`: the system's own (ELOOP for a link, ENXIO for a FIFO that nobody reads, EISDIR for a
// folder, ENOTDIR for a file in a folder's place), kUntrustedFolder (also for a file of another
// account's), EMLINK for a file with more than one link, EINVAL for any other kind of file; and,
// for the lock on Windows, in `*in_use` whether another process holds it.
enum class ToolFileUse { kLog, kLock };
RawFile OpenToolFile(const char16_t* path, ToolFileUse use, unsigned long* error, bool* in_use);

// Whether this process holds the lock now: the log is then held for the whole run.
bool HoldsRunLock();

// The temporary names of the file `name`: ".<name>.<process id>.<attempt>.tmp", the attempt
// below kTemporaryAttempts; and whether `file_name` is one, and whose.
constexpr int kTemporaryAttempts = 100;
std::u16string TemporaryFileName(const std::u16string& name, unsigned long process_id, int attempt);
bool TemporaryFileOwner(const std::u16string& file_name, const std::u16string& name,
                        unsigned long* process_id);

// --- what each system's half gives the shared part -------------------------------------------

// Creates the folder `name` in `parent`, never through a link: nothing is created when `parent`
// is a link (Windows: a reparse point, or a folder whose final path is another). On Windows the
// new folder gets kLogFolderSecurity when it is `log_folder`, else kToolFolderSecurity.
void CreateFolderIn(const std::u16string& parent, const std::u16string& name, bool log_folder);

// How often the log or the lock is looked for when it vanishes between creating and opening it,
// as a racer may make it.
constexpr int kVanishingFileTries = 3;

// Opens the log or the lock file `name` in `folder`, as OpenToolFile tells, without looking at
// the refusals remembered.
RawFile OpenToolFileIn(LogFolder* folder, const std::u16string& name, ToolFileUse use,
                       unsigned long* error, bool* in_use);

// The names in the folder (none when it cannot be listed).
std::vector<std::u16string> ListLogFolder(LogFolder* folder);
// Deletes `name` in the folder when it is a plain file: a link there is left alone, never
// followed.
void DeletePlainFileIn(LogFolder* folder, const std::u16string& name);
// Creates `name` in the folder, exclusively and never through a link, for writing. kNoFile with
// the error number in `*error` (EEXIST for a name in use).
RawFile CreateFileIn(LogFolder* folder, const std::u16string& name, unsigned long* error);
// Writes all of `bytes`; false with the error number in `*error` at the first failure.
bool WriteRawFile(RawFile file, const char* bytes, size_t count, unsigned long* error);
// Closes `file`, made by CreateFileIn as `temporary`, and when `keep` renames it over `name`
// (a link there is replaced, never followed). When it is not kept or cannot be renamed it is
// removed; false then, with the error number of a failure in `*error`.
bool FinishFileIn(LogFolder* folder, RawFile file, const std::u16string& temporary,
                  const std::u16string& name, bool keep, unsigned long* error);

// Takes the lock on an opened lock file without waiting; false when it cannot be had (the file
// is then closed), with `*held` true when another process holds it and the error number in
// `*error`. Released, and the file closed, by ReleaseLockFile.
bool HoldLockFile(RawFile file, bool* held, unsigned long* error);
void ReleaseLockFile(RawFile file);

}  // namespace platform

#endif  // FLINTMERE_PLATFORM_LOG_FOLDER_INTERNAL_H_
