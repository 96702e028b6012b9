// platform/log_folder.h for Windows. Only Windows-specific code belongs in this file.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>
#include <winternl.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/log_folder.h"
#include "platform/log_folder_internal.h"
#include "platform/support-win32.h"

namespace platform {

namespace {

// The C library's error number for the Win32 error of a failed open, as msvcrt maps it.
unsigned long ErrnoForWin32Error(unsigned long code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_NO_MORE_FILES:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_INVALID_NAME:
      return ENOENT;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_ACCESS_DENIED:
    case ERROR_CURRENT_DIRECTORY:
    case ERROR_NETWORK_ACCESS_DENIED:
    case ERROR_CANNOT_MAKE:
    case ERROR_FAIL_I24:
    case ERROR_DRIVE_LOCKED:
    case ERROR_SEEK_ON_DEVICE:
    case ERROR_NOT_LOCKED:
    case ERROR_LOCK_FAILED:
      return EACCES;
    case ERROR_INVALID_HANDLE:
    case ERROR_INVALID_TARGET_HANDLE:
    case ERROR_DIRECT_ACCESS_HANDLE:
      return EBADF;
    case ERROR_ARENA_TRASHED:
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_INVALID_BLOCK:
    case ERROR_NOT_ENOUGH_QUOTA:
      return ENOMEM;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
      return ENOSPC;
    case ERROR_BROKEN_PIPE:
      return EPIPE;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    default:
      break;
  }
  if (code >= ERROR_WRITE_PROTECT && code <= ERROR_SHARING_BUFFER_EXCEEDED) {
    return EACCES;  // the sharing and lock violations among them
  }
  return EINVAL;
}

std::u16string FinalPath(HANDLE handle) {
  std::vector<wchar_t> buffer(MAX_PATH + 8);
  for (int attempt = 0; attempt < 2; ++attempt) {
    DWORD n = GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) {
      return std::u16string();
    }
    if (n < buffer.size()) {
      return std::u16string(reinterpret_cast<const char16_t*>(buffer.data()), n);
    }
    buffer.resize(n + 1);
  }
  return std::u16string();
}

// The file's index on its volume. Asked of the handle alone: Wine answers the volume's serial
// number by the path the handle was opened under, which fails once a folder above has moved.
bool FileIndex(HANDLE handle, LONGLONG* index) {
  FILE_INTERNAL_INFORMATION information;
  IO_STATUS_BLOCK io;
  if (NtQueryInformationFile(handle, &io, &information, sizeof(information),
                             FileInternalInformation) < 0) {
    return false;
  }
  *index = information.IndexNumber.QuadPart;
  return true;
}

// What the checks ask of an open handle. GetFileInformationByHandle tells it too, but with the
// volume's serial number, which Wine asks its mount manager for at half a millisecond a call,
// some twenty times a run.
struct HandleFacts {
  DWORD attributes;
  DWORD links;
  LONGLONG index;
};

bool ReadHandleFacts(HANDLE handle, HandleFacts* facts) {
  FILE_BASIC_INFO basic;
  FILE_STANDARD_INFO standard;
  if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof(basic)) ||
      !GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof(standard)) ||
      !FileIndex(handle, &facts->index)) {
    return false;
  }
  facts->attributes = basic.FileAttributes;
  facts->links = standard.NumberOfLinks;
  return true;
}

// The checks of RefusalOfOpenedFacts on an open handle.
unsigned long RefusalOfHandle(HANDLE handle, const std::u16string& expected, bool want_folder) {
  OpenedFileFacts facts = {};
  facts.is_disk_file = GetFileType(handle) == FILE_TYPE_DISK;
  HandleFacts information;
  facts.has_information = ReadHandleFacts(handle, &information);
  if (facts.has_information) {
    facts.attributes = information.attributes;
    facts.links = information.links;
  }
  facts.final_path_is_expected = IsSameFinalPath(FinalPath(handle), expected);
  return RefusalOfOpenedFacts(facts, want_folder);
}

constexpr ULONG kOpenReparsePoint = 0x00200000;  // FILE_OPEN_REPARSE_POINT
constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The opens go through ntdll, relative to the handle of the folder above, so that a folder
// swapped for a link after it was checked is never walked through.

// `name` below `folder` (an empty name: `folder` itself once more), never through a reparse
// point. Null with the Win32 error in `*win32_error` on failure.
HANDLE OpenRelative(HANDLE folder, const std::u16string& name, ACCESS_MASK access, ULONG share,
                    ULONG disposition, ULONG options, PSECURITY_DESCRIPTOR security,
                    DWORD* win32_error) {
  UNICODE_STRING text;
  text.Buffer = const_cast<PWSTR>(W(name.c_str()));
  text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  text.MaximumLength = text.Length;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, folder, security);
  IO_STATUS_BLOCK io;
  HANDLE handle = nullptr;
  NTSTATUS status = NtCreateFile(
      &handle, access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, share,
      disposition, options | FILE_SYNCHRONOUS_IO_NONALERT | kOpenReparsePoint, nullptr, 0);
  if (status < 0) {
    *win32_error = RtlNtStatusToDosError(status);
    return nullptr;
  }
  return handle;
}

// Folder handles share neither deletion nor renaming: while one is held the folder stays.
HANDLE OpenFolderRelative(HANDLE parent, const std::u16string& name, ACCESS_MASK access,
                          ULONG disposition, PSECURITY_DESCRIPTOR security, DWORD* win32_error) {
  return OpenRelative(
      parent, name, access | FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_WRITE, disposition, FILE_DIRECTORY_FILE, security, win32_error);
}

// The root of the tool's files, the system drive, trusted as it is.
HANDLE OpenRoot(const std::u16string& root, DWORD* win32_error) {
  std::u16string path = root + kPathSeparator;
  HANDLE handle = CreateFileW(
      W(path.c_str()), FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
      kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    *win32_error = GetLastError();
    return nullptr;
  }
  return handle;
}

// A security descriptor made from SDDL, freed with the object.
class Descriptor {
 public:
  explicit Descriptor(const char16_t* sddl) {
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(W(sddl), SDDL_REVISION_1,
                                                              &descriptor_, nullptr)) {
      descriptor_ = nullptr;
    }
  }
  ~Descriptor() {
    if (descriptor_ != nullptr) {
      LocalFree(descriptor_);
    }
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  PSECURITY_DESCRIPTOR get() const { return descriptor_; }
  PACL dacl() const {
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    if (descriptor_ == nullptr ||
        !GetSecurityDescriptorDacl(descriptor_, &present, &dacl, &defaulted) || !present) {
      return nullptr;
    }
    return dacl;
  }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
};

// The account this run is: what it creates may be owned by it rather than by Administrators.
const std::vector<BYTE>& RunningUser() {
  static const std::vector<BYTE> user = [] {
    std::vector<BYTE> sid;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
      return sid;
    }
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
      PSID found = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
      sid.assign(static_cast<BYTE*>(found), static_cast<BYTE*>(found) + GetLengthSid(found));
    }
    CloseHandle(token);
    return sid;
  }();
  return user;
}

Trustee TrusteeOf(PSID sid) {
  if (sid == nullptr || !IsValidSid(sid)) {
    return Trustee::kOther;
  }
  if (IsWellKnownSid(sid, WinLocalSystemSid)) {
    return Trustee::kSystem;
  }
  if (IsWellKnownSid(sid, WinBuiltinAdministratorsSid)) {
    return Trustee::kAdministrators;
  }
  if (IsWellKnownSid(sid, WinCreatorOwnerSid)) {
    return Trustee::kCreatorOwner;
  }
  const std::vector<BYTE>& user = RunningUser();
  if (!user.empty() && EqualSid(sid, const_cast<BYTE*>(user.data()))) {
    return Trustee::kRunningUser;
  }
  return Trustee::kOther;
}

ObjectSecurity ReadSecurity(HANDLE handle) {
  ObjectSecurity security = {};
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(handle, SE_FILE_OBJECT,
                      OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                      &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
    return security;
  }
  security.readable = true;
  security.owner = TrusteeOf(owner);
  security.has_dacl = dacl != nullptr;
  for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) {
      continue;
    }
    const ACE_HEADER* header = static_cast<const ACE_HEADER*>(ace);
    switch (header->AceType) {
      case ACCESS_ALLOWED_ACE_TYPE: {
        ACCESS_ALLOWED_ACE* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        security.entries.push_back(
            {true, TrusteeOf(&allowed->SidStart), static_cast<uint32_t>(allowed->Mask)});
        break;
      }
      case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
      case ACCESS_ALLOWED_CALLBACK_ACE_TYPE:
      case ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE:
        // Allows someone under a condition: not the plain access list the tool gives.
        security.entries.push_back({true, Trustee::kOther, 0xffffffffu});
        break;
      default:
        break;  // deny, audit and label entries grant nothing
    }
  }
  LocalFree(descriptor);
  return security;
}

// Trusted, put right with `sddl`'s protected access list, or refused with kUntrustedFolder.
// `handle` was opened with WRITE_DAC when `can_put_right`.
unsigned long SettleSecurity(HANDLE handle, uint32_t rights, const char16_t* sddl,
                             bool can_put_right, bool* put_right) {
  *put_right = false;
  switch (JudgeSecurity(ReadSecurity(handle), rights)) {
    case Verdict::kTrusted:
      return 0;
    case Verdict::kRefused:
      return kUntrustedFolder;
    case Verdict::kPutRight:
      break;
  }
  Descriptor descriptor(sddl);
  if (!can_put_right || descriptor.dacl() == nullptr ||
      SetSecurityInfo(handle, SE_FILE_OBJECT,
                      DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                      nullptr, descriptor.dacl(), nullptr) != ERROR_SUCCESS) {
    return kUntrustedFolder;
  }
  *put_right = true;
  return 0;
}

// Opens one of the tool's folders below `parent` and checks it on its handle; `expected` is
// its full path, `sddl` the access list it gets when it is put right. Null with the error
// number in `*error`.
HANDLE OpenCheckedFolder(HANDLE parent, const std::u16string& name, const std::u16string& expected,
                         const char16_t* sddl, unsigned long* error) {
  DWORD win32_error = 0;
  bool can_put_right = true;
  HANDLE handle =
      OpenFolderRelative(parent, name, READ_CONTROL | WRITE_DAC, FILE_OPEN, nullptr, &win32_error);
  if (handle == nullptr && win32_error == ERROR_ACCESS_DENIED) {
    // An owner who keeps administrators from changing the access list: still judged.
    can_put_right = false;
    handle = OpenFolderRelative(parent, name, READ_CONTROL, FILE_OPEN, nullptr, &win32_error);
  }
  if (handle == nullptr) {
    // A file in the folder's place, reported as the system reports a path through a file.
    *error = win32_error == ERROR_DIRECTORY ? ENOENT : ErrnoForWin32Error(win32_error);
    return nullptr;
  }
  unsigned long refusal = RefusalOfHandle(handle, expected, true);
  bool put_right = false;
  if (refusal == 0) {
    refusal = SettleSecurity(handle, kFolderChangeRights, sddl, can_put_right, &put_right);
  }
  if (refusal != 0) {
    CloseHandle(handle);
    *error = refusal;
    return nullptr;
  }
  if (put_right) {
    NotePutRightFolder(expected);
  }
  return handle;
}

// Whether `name` in `folder` leads, now, to the file of `handle` and is its only name.
bool IsOnlyNameOf(HANDLE folder, const std::u16string& name, HANDLE handle) {
  DWORD win32_error = 0;
  HANDLE again = OpenRelative(folder, name, FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN,
                              FILE_NON_DIRECTORY_FILE, nullptr, &win32_error);
  if (again == nullptr) {
    return false;
  }
  // Found relative to the same folder, so on its volume: the index alone tells the file.
  LONGLONG first = 0;
  HandleFacts second;
  bool same = FileIndex(handle, &first) && ReadHandleFacts(again, &second) &&
              first == second.index && second.links == 1;
  CloseHandle(again);
  return same;
}

// Deletes the file of a handle opened with DELETE access.
void DeleteByHandle(HANDLE handle) {
  FILE_DISPOSITION_INFO disposition = {TRUE};
  SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof(disposition));
}

// Creates the file when it is missing, as its own step: the handle that creates it may delete
// it again if it is refused, while the handle the run keeps has no right to delete, so that a
// log viewer that does not share deletion may still open the log. 0, or the error number.
unsigned long CreateWhenMissing(HANDLE folder, const std::u16string& name,
                                const std::u16string& expected, ToolFileUse use) {
  Descriptor lock_security(kLockFileSecurity);
  PSECURITY_DESCRIPTOR security = use == ToolFileUse::kLock ? lock_security.get() : nullptr;
  DWORD win32_error = 0;
  HANDLE created = OpenRelative(folder, name, DELETE | FILE_READ_ATTRIBUTES, kShareAll, FILE_CREATE,
                                FILE_NON_DIRECTORY_FILE, security, &win32_error);
  if (created == nullptr) {
    // There already (perhaps made by another run just now): opened as it is.
    return win32_error == ERROR_FILE_EXISTS || win32_error == ERROR_ALREADY_EXISTS
               ? 0
               : ErrnoForWin32Error(win32_error);
  }
  unsigned long refusal = RefusalOfHandle(created, expected, false);
  if (refusal != 0) {
    DeleteByHandle(created);
  }
  CloseHandle(created);
  return refusal;
}
}  // namespace

void CreateFolderIn(const std::u16string& parent, const std::u16string& name, bool log_folder) {
  HANDLE folder = CreateFileW(W(parent.c_str()),
                              FILE_LIST_DIRECTORY | FILE_ADD_SUBDIRECTORY | FILE_TRAVERSE |
                                  FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (folder == INVALID_HANDLE_VALUE) {
    return;
  }
  // Made inside the folder that was checked, whatever its path leads to by now.
  if (RefusalOfHandle(folder, parent, true) == 0) {
    Descriptor security(log_folder ? kLogFolderSecurity : kToolFolderSecurity);
    DWORD win32_error = 0;
    HANDLE created = OpenFolderRelative(folder, name, 0, FILE_CREATE, security.get(), &win32_error);
    if (created != nullptr) {
      CloseHandle(created);
    }
  }
  CloseHandle(folder);
}

struct LogFolder {
  HANDLE handle;
  std::u16string path;
};

LogFolder* OpenLogFolder(const ToolPath& parts, unsigned long* error) {
  DWORD win32_error = 0;
  HANDLE folder = OpenRoot(parts.root, &win32_error);
  if (folder == nullptr) {
    *error = ErrnoForWin32Error(win32_error);
    return nullptr;
  }
  std::u16string expected = parts.root;
  for (const std::u16string& name : parts.folders) {
    expected += kPathSeparator;
    expected += name;
    const char16_t* sddl = &name == &parts.folders[1] ? kLogFolderSecurity : kToolFolderSecurity;
    HANDLE next = OpenCheckedFolder(folder, name, expected, sddl, error);
    CloseHandle(folder);
    folder = next;
    if (folder == nullptr) {
      return nullptr;
    }
  }
  return new LogFolder{folder, expected};
}

void CloseLogFolder(LogFolder* folder) {
  CloseHandle(folder->handle);
  delete folder;
}

namespace {

// Whether the folder's path leads, now, to the folder of `folder` itself. A held handle keeps
// the folder from being moved on Windows; this looks all the same, so that a folder moved
// regardless (as Wine lets a Unix process do) gets nothing made or renamed in it.
bool IsAtItsPath(HANDLE folder, const std::u16string& folder_path) {
  HANDLE again =
      CreateFileW(W(folder_path.c_str()), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (again == INVALID_HANDLE_VALUE) {
    return false;
  }
  // Its volume is told by its final path: the held folder's is checked to be that path too.
  LONGLONG held = 0;
  HandleFacts found;
  bool same = FileIndex(folder, &held) && ReadHandleFacts(again, &found) &&
              (found.attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 && found.index == held &&
              IsSameFinalPath(FinalPath(again), folder_path);
  CloseHandle(again);
  return same && RefusalOfHandle(folder, folder_path, true) == 0;
}

// Deletes a file made by CreateCheckedFileIn under `name` in `folder` and closes its handle; the
// name is looked at again afterwards, so that nothing of this run's is left there.
void RemoveCreatedFile(HANDLE folder, const std::u16string& name, HANDLE handle) {
  LONGLONG made = 0;
  bool known = FileIndex(handle, &made);
  DeleteByHandle(handle);
  CloseHandle(handle);
  // Windows deletes the file itself. Wine deletes by the path the file was opened under, which
  // a folder moved meanwhile makes miss it; so the name is looked at again, relative to the
  // folder, until it is gone or names another file. A try lands only while the folder is back
  // at its path, which a racer may allow for moments only: tries follow each other closely, for
  // a bounded time rather than a bounded count.
  constexpr DWORD kTryForMilliseconds = 2000;
  DWORD started = GetTickCount();
  while (known && GetTickCount() - started < kTryForMilliseconds) {
    DWORD win32_error = 0;
    HANDLE again = OpenRelative(folder, name, DELETE | FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN,
                                FILE_NON_DIRECTORY_FILE, nullptr, &win32_error);
    if (again == nullptr) {
      if (win32_error == ERROR_FILE_NOT_FOUND || win32_error == ERROR_PATH_NOT_FOUND) {
        return;
      }
      Sleep(0);
      continue;
    }
    // Found relative to the same folder, so on its volume: the index alone tells the file.
    LONGLONG found = 0;
    bool same = FileIndex(again, &found) && found == made;
    if (same) {
      DeleteByHandle(again);
    }
    CloseHandle(again);
    if (!same) {
      return;
    }
    Sleep(0);
  }
}

// Creates `name` exclusively in the held folder, for writing and for being renamed or deleted by
// its handle, checked as a tool file and deleted again when refused. Null with the error number
// in `*error`.
HANDLE CreateCheckedFileIn(HANDLE folder, const std::u16string& folder_path,
                           const std::u16string& name, unsigned long* error) {
  if (!IsAtItsPath(folder, folder_path)) {
    *error = ELOOP;
    return nullptr;
  }
  DWORD win32_error = 0;
  HANDLE file = OpenRelative(folder, name, GENERIC_WRITE | DELETE | FILE_READ_ATTRIBUTES, 0,
                             FILE_CREATE, FILE_NON_DIRECTORY_FILE, nullptr, &win32_error);
  if (file == nullptr) {
    *error = ErrnoForWin32Error(win32_error);
    return nullptr;
  }
  if (unsigned long refusal = RefusalOfHandle(file, folder_path + kPathSeparator + name, false)) {
    RemoveCreatedFile(folder, name, file);
    *error = refusal;
    return nullptr;
  }
  return file;
}

// Renames a file made by CreateCheckedFileIn to `name` in the same folder, replacing what is
// there (a link there is replaced, never followed), once the folder's handle has been checked
// again. False, with the error number in `*error`, when it could not be done, or when the file is
// found anywhere else afterwards (it is then deleted).
bool RenameOver(HANDLE folder_handle, const std::u16string& folder_path, HANDLE file_handle,
                const std::u16string& name, unsigned long* error) {
  if (!IsAtItsPath(folder_handle, folder_path)) {
    *error = ELOOP;  // the folder is no longer the one checked
    return false;
  }
  std::vector<BYTE> buffer(sizeof(FILE_RENAME_INFORMATION) + name.size() * sizeof(wchar_t));
  FILE_RENAME_INFORMATION* info = reinterpret_cast<FILE_RENAME_INFORMATION*>(buffer.data());
  info->ReplaceIfExists = TRUE;
  info->RootDirectory = folder_handle;
  info->FileNameLength = static_cast<ULONG>(name.size() * sizeof(wchar_t));
  std::memcpy(info->FileName, name.data(), info->FileNameLength);
  IO_STATUS_BLOCK io;
  // Named relative to the checked folder: a link at the name is replaced, never followed.
  NTSTATUS status = NtSetInformationFile(file_handle, &io, info, static_cast<ULONG>(buffer.size()),
                                         FileRenameInformation);
  if (status < 0) {
    *error = ErrnoForWin32Error(RtlNtStatusToDosError(status));
    return false;
  }
  // Where it went is checked on the handle; should it be anywhere else, it is taken away.
  unsigned long refusal = RefusalOfHandle(file_handle, folder_path + kPathSeparator + name, false);
  if (refusal != 0 || !IsOnlyNameOf(folder_handle, name, file_handle)) {
    DeleteByHandle(file_handle);
    *error = refusal != 0 ? refusal : EMLINK;
    return false;
  }
  return true;
}

// What the tool asks of each of its files once open: a plain file at its path, with one name.
unsigned long RefusalOfToolFile(HANDLE folder, const std::u16string& name,
                                const std::u16string& expected, HANDLE handle) {
  unsigned long refusal = RefusalOfHandle(handle, expected, false);
  if (refusal == 0 && !IsOnlyNameOf(folder, name, handle)) {
    refusal = EMLINK;
  }
  return refusal;
}

// The same, while another open keeps the file from being opened for use: that open may be a run
// about to refuse the very same file, which is then no sign of another run. Attributes alone
// are asked for, which no sharing mode keeps out.
unsigned long RefusalOfFileHeldElsewhere(HANDLE folder, const std::u16string& name,
                                         const std::u16string& expected) {
  DWORD win32_error = 0;
  HANDLE handle = OpenRelative(folder, name, FILE_READ_ATTRIBUTES, kShareAll, FILE_OPEN,
                               FILE_NON_DIRECTORY_FILE, nullptr, &win32_error);
  if (handle == nullptr) {
    return 0;
  }
  unsigned long refusal = RefusalOfToolFile(folder, name, expected, handle);
  CloseHandle(handle);
  return refusal;
}

}  // namespace

std::vector<std::u16string> ListLogFolder(LogFolder* folder) {
  std::vector<std::u16string> names;
  alignas(LONGLONG) BYTE buffer[16 * 1024];
  FILE_INFO_BY_HANDLE_CLASS kind = FileFullDirectoryRestartInfo;
  while (GetFileInformationByHandleEx(folder->handle, kind, buffer, sizeof(buffer))) {
    kind = FileFullDirectoryInfo;
    for (DWORD at = 0;;) {
      const FILE_FULL_DIR_INFO* entry = reinterpret_cast<const FILE_FULL_DIR_INFO*>(buffer + at);
      names.emplace_back(reinterpret_cast<const char16_t*>(entry->FileName),
                         entry->FileNameLength / sizeof(wchar_t));
      if (entry->NextEntryOffset == 0) {
        break;
      }
      at += entry->NextEntryOffset;
    }
  }
  return names;
}

void DeletePlainFileIn(LogFolder* folder, const std::u16string& name) {
  DWORD win32_error = 0;
  HANDLE handle = OpenRelative(folder->handle, name, DELETE | FILE_READ_ATTRIBUTES, kShareAll,
                               FILE_OPEN, FILE_NON_DIRECTORY_FILE, nullptr, &win32_error);
  if (handle == nullptr) {
    return;
  }
  // Checked as the log is: Wine opens through a Unix link, which only the final path shows.
  if (RefusalOfToolFile(folder->handle, name, folder->path + kPathSeparator + name, handle) == 0) {
    DeleteByHandle(handle);
  }
  CloseHandle(handle);
}

RawFile CreateFileIn(LogFolder* folder, const std::u16string& name, unsigned long* error) {
  HANDLE file = CreateCheckedFileIn(folder->handle, folder->path, name, error);
  return file != nullptr ? reinterpret_cast<RawFile>(file) : kNoFile;
}

bool WriteRawFile(RawFile file, const char* bytes, size_t count, unsigned long* error) {
  if (!WriteAll(reinterpret_cast<HANDLE>(file), bytes, count)) {
    *error = ErrnoForWin32Error(GetLastError());
    return false;
  }
  return true;
}

bool FinishFileIn(LogFolder* folder, RawFile file, const std::u16string& temporary,
                  const std::u16string& name, bool keep, unsigned long* error) {
  HANDLE handle = reinterpret_cast<HANDLE>(file);
  bool ok = keep && RenameOver(folder->handle, folder->path, handle, name, error);
  if (ok) {
    CloseHandle(handle);
  } else {
    RemoveCreatedFile(folder->handle, temporary, handle);
  }
  return ok;
}

RawFile OpenToolFileIn(LogFolder* log_folder, const std::u16string& name, ToolFileUse use,
                       unsigned long* error, bool* in_use) {
  HANDLE folder = log_folder->handle;
  const std::u16string expected = log_folder->path + kPathSeparator + name;
  DWORD win32_error = 0;
  ACCESS_MASK access = FILE_READ_ATTRIBUTES | READ_CONTROL;
  ULONG share = 0;
  if (use == ToolFileUse::kLog) {
    // Deny-write: another writer is refused, but readers may look on during a run.
    access |= GENERIC_WRITE;
    share = FILE_SHARE_READ;
  } else {
    // Shared with no one: the open itself is the lock, and it ends with the process.
    access |= GENERIC_READ | GENERIC_WRITE | WRITE_DAC;
  }
  HANDLE handle = nullptr;
  unsigned long refusal = 0;
  for (int attempt = 0; attempt < kVanishingFileTries && handle == nullptr && refusal == 0;
       ++attempt) {
    handle = OpenRelative(folder, name, access, share, FILE_OPEN, FILE_NON_DIRECTORY_FILE, nullptr,
                          &win32_error);
    if (handle == nullptr) {
      if (win32_error == ERROR_SHARING_VIOLATION) {
        refusal = RefusalOfFileHeldElsewhere(folder, name, expected);
        *in_use = refusal == 0;
        if (*in_use) {
          refusal = ErrnoForWin32Error(win32_error);
        }
      } else if (win32_error != ERROR_FILE_NOT_FOUND) {
        refusal = ErrnoForWin32Error(win32_error);
      } else {
        refusal = CreateWhenMissing(folder, name, expected, use);
      }
    }
  }
  if (handle == nullptr && refusal == 0) {
    refusal = ELOOP;  // made, yet never found by its name: a link that leads nowhere
  }
  if (handle != nullptr) {
    refusal = RefusalOfToolFile(folder, name, expected, handle);
    bool put_right = false;
    if (refusal == 0 && use == ToolFileUse::kLock) {
      refusal = SettleSecurity(handle, kLockFileRights, kLockFileSecurity, true, &put_right);
    }
    if (refusal != 0) {
      CloseHandle(handle);
      handle = nullptr;
    }
  }
  *error = refusal;
  return handle != nullptr ? reinterpret_cast<RawFile>(handle) : kNoFile;
}

// The open itself is the lock: the file is shared with no one.
bool HoldLockFile(RawFile /*file*/, bool* /*held*/, unsigned long* /*error*/) {
  return true;
}

void ReleaseLockFile(RawFile file) {
  CloseHandle(reinterpret_cast<HANDLE>(file));
}

// The log: held open deny-write for the whole run.
struct LogFile {
  FILE* stream;
};

LogFile* OpenLogFile(const char16_t* path, unsigned long* error) {
  bool in_use = false;
  RawFile file = OpenToolFile(path, ToolFileUse::kLog, error, &in_use);
  if (file == kNoFile) {
    return nullptr;
  }
  HANDLE handle = reinterpret_cast<HANDLE>(file);
  // The checked handle, written through the C library as before: appending, byte for byte.
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_APPEND | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    *error = EMFILE;
    return nullptr;
  }
  FILE* stream = _fdopen(fd, "ab");
  if (stream == nullptr) {
    *error = static_cast<unsigned long>(errno);
    _close(fd);
    return nullptr;
  }
  return new LogFile{stream};
}

void WriteLogFile(LogFile* file, const char* bytes, size_t count) {
  std::fwrite(bytes, 1, count, file->stream);
  std::fflush(file->stream);
}

void CloseLogFile(LogFile* file) {
  std::fclose(file->stream);
  delete file;
}

intptr_t LogFileRawStream(const LogFile* file) {
  return file != nullptr ? _get_osfhandle(_fileno(file->stream)) : -1;
}

// The run holds the log open deny-write from its first write to its end: no other run writes it
// meanwhile.
void WriteLogFileAtFault(intptr_t stream, const char* bytes, size_t count) {
  if (stream != -1) {
    WriteAll(reinterpret_cast<HANDLE>(stream), bytes, count);
  }
}

}  // namespace platform
