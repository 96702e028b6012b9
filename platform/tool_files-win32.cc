// platform/tool_files.h for Windows. Only Windows-specific code belongs in this file.
#include <windows.h>

#include <sddl.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/tool_files.h"

namespace platform {

namespace {

// On Windows both types are 16 bits wide, so only the pointer type changes; the result points into
// the caller's text and lives no longer than it.
const wchar_t* W(const char16_t* text) {
  return reinterpret_cast<const wchar_t*>(text);
}

// Returns an empty string when the system cannot name the handle, or when the path outgrows even
// the enlarged buffer on the second attempt.
std::u16string FinalPath(HANDLE handle) {
  std::vector<wchar_t> buffer(MAX_PATH + 8);
  for (int attempt = 0; attempt < 2; ++attempt) {
    DWORD n = GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) {
      return std::u16string();
    }
    // On success n leaves out the terminating null; when the buffer is too small it is the size
    // needed, null included. With 268 units, a path of 267 characters gives 267 and is taken,
    // while one of 268 gives 269, so the buffer grows to 270 for the second attempt.
    if (n < buffer.size()) {
      return std::u16string(reinterpret_cast<const char16_t*>(buffer.data()), n);
    }
    buffer.resize(n + 1);
  }
  return std::u16string();
}

// The checks of RefuseOpenedFile on an open handle.
unsigned long Refusal(HANDLE handle, const std::u16string& expected, bool want_folder) {
  OpenedFileFacts facts = {};
  facts.is_disk_file = GetFileType(handle) == FILE_TYPE_DISK;
  BY_HANDLE_FILE_INFORMATION information;
  facts.has_information = GetFileInformationByHandle(handle, &information) != 0;
  // The structure is filled only on success; otherwise attributes and links keep the zeros they
  // were initialized with.
  if (facts.has_information) {
    facts.attributes = information.dwFileAttributes;
    facts.links = information.nNumberOfLinks;
  }
  facts.final_path_is_expected = IsSameFinalPath(FinalPath(handle), expected);
  return RefuseOpenedFile(facts, want_folder);
}

// 0 when `folder` is a real folder reached by its own name, else the error number.
unsigned long CheckFolder(const std::u16string& folder) {
  // Backup semantics are required to get a handle to a folder at all. The reparse flag opens a
  // link in the last component itself, so its attributes show; a link higher up shows as a
  // different final path.
  HANDLE handle =
      CreateFileW(W(folder.c_str()), FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return ErrnoForWin32Error(GetLastError());
  }
  unsigned long refusal = Refusal(handle, folder, true);
  CloseHandle(handle);
  return refusal;
}

// On failure this returns INVALID_HANDLE_VALUE and leaves the reason in GetLastError, which the
// caller reads before making another system call.
HANDLE OpenFile(const char16_t* path, DWORD disposition) {
  // Deny-write: another writer is refused, but readers may look on during a run.
  return CreateFileW(W(path), GENERIC_WRITE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                     disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

}  // namespace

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
  // This range is 19 to 36, so a sharing violation, 32, becomes EACCES; codes outside it that the
  // switch does not list become EINVAL.
  if (code >= ERROR_WRITE_PROTECT && code <= ERROR_SHARING_BUFFER_EXCEEDED) {
    return EACCES;  // the sharing and lock violations among them
  }
  return EINVAL;
}

// Nothing is reported to the caller: a failed creation shows up later, when OpenToolFileHandle
// checks the folder.
void CreateToolFolder(const char16_t* path) {
  if (CheckFolder(ParentFolder(path, kPathSeparator)) != 0) {
    return;
  }
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(W(kToolFolderSecurity), SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    descriptor = nullptr;
  }
  SECURITY_ATTRIBUTES attributes = {sizeof(attributes), descriptor, FALSE};
  CreateDirectoryW(W(path), descriptor != nullptr ? &attributes : nullptr);
  // The conversion allocated the descriptor, and it must outlive the CreateDirectoryW call that
  // reads it.
  if (descriptor != nullptr) {
    LocalFree(descriptor);
  }
}

// On success the caller owns the handle, positioned at the start of the file with existing content
// kept, and `*error` is not written.
void* OpenToolFileHandle(const char16_t* path, unsigned long* error) {
  ToolPath parts;
  if (SplitToolPath(path, kPathSeparator, &parts)) {
    // Outermost folder first: for C:\a\b\c.log, C:\a is checked and then C:\a\b, and the first
    // refusal ends the call before the file is opened or created.
    std::u16string folder = parts.root;
    for (const std::u16string& name : parts.folders) {
      folder += kPathSeparator;
      folder += name;
      if (unsigned long refusal = CheckFolder(folder)) {
        *error = refusal;
        return nullptr;
      }
    }
  }
  // Opened in place or created new, never through a link: a link that leads nowhere makes
  // the creation fail and the second open find nothing.
  HANDLE handle = OpenFile(path, OPEN_EXISTING);
  // Only a missing file leads to creation; another failure, such as a sharing violation, goes
  // straight to the error conversion below.
  if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_NOT_FOUND) {
    handle = OpenFile(path, CREATE_NEW);
    // Another process may have created the file between the two calls, so an existing name is
    // opened once more.
    if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS) {
      handle = OpenFile(path, OPEN_EXISTING);
      if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_NOT_FOUND) {
        *error = ELOOP;
        return nullptr;
      }
    }
  }
  if (handle == INVALID_HANDLE_VALUE) {
    *error = ErrnoForWin32Error(GetLastError());
    return nullptr;
  }
  // The check runs on the handle that will be returned, before anything is written through it.
  if (unsigned long refusal = Refusal(handle, path, false)) {
    CloseHandle(handle);
    *error = refusal;
    return nullptr;
  }
  return handle;
}

}  // namespace platform
