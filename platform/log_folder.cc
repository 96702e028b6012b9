// The log folder's decisions and the steps that are the same on every system.
#include "platform/log_folder.h"

#include <cerrno>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/log_folder_internal.h"
#include "platform/process.h"
#include "platform/process_internal.h"

namespace platform {

namespace {

// The Win32 values, so that the decision can be checked on every build.
constexpr uint32_t kAttributeDirectory = 0x10;
constexpr uint32_t kAttributeReparsePoint = 0x400;

// Digits only, at most `most` of them and at least one, read into `*value`.
bool ReadNumber(const std::u16string& text, size_t* at, size_t most, unsigned long* value) {
  size_t begin = *at;
  unsigned long number = 0;
  while (*at < text.size() && *at - begin < most && text[*at] >= u'0' && text[*at] <= u'9') {
    number = number * 10 + static_cast<unsigned long>(text[*at] - u'0');
    ++*at;
  }
  *value = number;
  return *at > begin;
}

std::u16string Decimal(unsigned long value) {
  std::u16string digits;
  do {
    digits.insert(digits.begin(), static_cast<char16_t>(u'0' + value % 10));
    value /= 10;
  } while (value != 0);
  return digits;
}

char16_t FoldAscii(char16_t c) {
  return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

std::u16string WithoutLongPathPrefix(const std::u16string& path) {
  static const std::u16string kUnc = u"\\\\?\\UNC\\";
  static const std::u16string kLong = u"\\\\?\\";
  if (path.compare(0, kUnc.size(), kUnc) == 0) {
    return u"\\\\" + path.substr(kUnc.size());
  }
  if (path.compare(0, kLong.size(), kLong) == 0) {
    return path.substr(kLong.size());
  }
  return path;
}

}  // namespace

const char16_t kToolFolderSecurity[] = u"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";
const char16_t kLogFolderSecurity[] = u"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
const char16_t kLockFileSecurity[] = u"D:P(A;;FA;;;SY)(A;;FA;;;BA)";

// FILE_WRITE_DATA (add file), FILE_APPEND_DATA (add folder), FILE_WRITE_EA, FILE_DELETE_CHILD,
// FILE_WRITE_ATTRIBUTES, DELETE, WRITE_DAC, WRITE_OWNER, GENERIC_ALL, GENERIC_WRITE.
const uint32_t kFolderChangeRights =
    0x2 | 0x4 | 0x10 | 0x40 | 0x100 | 0x10000 | 0x40000 | 0x80000 | 0x10000000 | 0x40000000;
// Add FILE_READ_DATA, FILE_EXECUTE and the generic read and execute: each takes part in
// sharing, so a handle with it could keep the lock file from being opened.
const uint32_t kLockFileRights = kFolderChangeRights | 0x1 | 0x20 | 0x20000000 | 0x80000000;

namespace {

std::vector<std::pair<std::u16string, unsigned long>>& Refusals() {
  static std::vector<std::pair<std::u16string, unsigned long>> refusals;
  return refusals;
}

std::vector<std::u16string>& PutRight() {
  static std::vector<std::u16string> folders;
  return folders;
}

bool IsTrusted(Trustee trustee) {
  return trustee == Trustee::kSystem || trustee == Trustee::kAdministrators ||
         trustee == Trustee::kRunningUser;
}

}  // namespace

bool IsLastingRefusal(unsigned long error) {
  switch (error) {
    case ELOOP:
    case EMLINK:
    case EINVAL:
    case ENXIO:
    case EISDIR:
    case ENOTDIR:
    case kUntrustedFolder:
      return true;
    default:
      return false;
  }
}

unsigned long RememberedRefusal(const std::u16string& path) {
  for (const auto& refusal : Refusals()) {
    if (refusal.first == path) {
      return refusal.second;
    }
  }
  return 0;
}

void RememberRefusal(const std::u16string& path, unsigned long error) {
  if (IsLastingRefusal(error) && RememberedRefusal(path) == 0) {
    Refusals().emplace_back(path, error);
  }
}

unsigned long RefusalOfFolderOwner(uint32_t owner, uint32_t mode, uint32_t effective_user) {
  const uint32_t kGroupOrOtherWrite = 0020 | 0002;
  if (owner != 0 && owner != effective_user) {
    return kUntrustedFolder;
  }
  return (mode & kGroupOrOtherWrite) != 0 ? kUntrustedFolder : 0;
}

Verdict JudgeSecurity(const ObjectSecurity& security, uint32_t rights) {
  if (!security.readable || !IsTrusted(security.owner)) {
    return Verdict::kRefused;
  }
  if (!security.has_dacl) {
    return Verdict::kPutRight;
  }
  for (const AccessEntry& entry : security.entries) {
    // CREATOR OWNER stands for whoever creates a file inside, which only the trusted can.
    if (entry.allows && (entry.mask & rights) != 0 && !IsTrusted(entry.trustee) &&
        entry.trustee != Trustee::kCreatorOwner) {
      return Verdict::kPutRight;
    }
  }
  return Verdict::kTrusted;
}

std::vector<std::u16string> TakePutRightFolders() {
  std::vector<std::u16string> folders;
  folders.swap(PutRight());
  return folders;
}

void NotePutRightFolder(const std::u16string& folder) {
  PutRight().push_back(folder);
}

bool SplitToolPath(const std::u16string& path, char16_t separator, ToolPath* parts) {
  size_t cuts[3];
  size_t end = path.size();
  for (int i = 2; i >= 0; --i) {
    size_t at = end == 0 ? std::u16string::npos : path.rfind(separator, end - 1);
    if (at == std::u16string::npos) {
      return false;
    }
    cuts[i] = at;
    end = at;
  }
  parts->root = path.substr(0, cuts[0]);
  parts->folders[0] = path.substr(cuts[0] + 1, cuts[1] - cuts[0] - 1);
  parts->folders[1] = path.substr(cuts[1] + 1, cuts[2] - cuts[1] - 1);
  parts->name = path.substr(cuts[2] + 1);
  return !parts->folders[0].empty() && !parts->folders[1].empty() && !parts->name.empty();
}

std::u16string ParentFolder(const std::u16string& path, char16_t separator) {
  size_t at = path.rfind(separator);
  if (at == std::u16string::npos) {
    return u".";
  }
  std::u16string parent = path.substr(0, at);
  // The root of a file system or a drive keeps its separator.
  if (parent.empty() || (parent.size() == 2 && parent[1] == u':')) {
    parent += separator;
  }
  return parent;
}

bool IsSameFinalPath(const std::u16string& final_path, const std::u16string& expected) {
  std::u16string a = WithoutLongPathPrefix(final_path);
  std::u16string b = WithoutLongPathPrefix(expected);
  if (a.size() != b.size()) {
    return false;
  }
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) {
      return false;
    }
  }
  return true;
}

unsigned long RefusalOfOpenedFacts(const OpenedFileFacts& facts, bool want_folder) {
  if (!facts.has_information) {
    return EINVAL;
  }
  if ((facts.attributes & kAttributeReparsePoint) != 0 || !facts.final_path_is_expected) {
    return ELOOP;
  }
  bool is_folder = (facts.attributes & kAttributeDirectory) != 0;
  if (want_folder) {
    return is_folder ? 0 : ENOENT;
  }
  if (!facts.is_disk_file || is_folder) {
    return EINVAL;
  }
  return facts.links == 1 ? 0 : EMLINK;
}

namespace {

const char16_t kToolFolderName[] = u"velsystem";
const char16_t kLogFolderName[] = u"log";

std::u16string Below(const std::u16string& folder, const char16_t* name) {
  return folder + kPathSeparator + name;
}

std::u16string SystemDrive(size_t path_chars) {
  std::vector<char16_t> drive(path_chars, 0);
  GetSystemDrive(drive.data(), drive.size());
  return drive.data();
}

std::u16string Fitting(const std::u16string& path, size_t path_chars) {
  return path.size() < path_chars ? path : std::u16string();
}

// The folder the path names, made in the one above it.
void CreateToolFolder(const std::u16string& path, bool log_folder) {
  size_t at = path.rfind(kPathSeparator);
  if (at != std::u16string::npos && at + 1 < path.size()) {
    CreateFolderIn(ParentFolder(path, kPathSeparator), path.substr(at + 1), log_folder);
  }
}

}  // namespace

std::u16string LogFolderPath(size_t path_chars) {
  return Fitting(Below(Below(SystemDrive(path_chars), kToolFolderName), kLogFolderName),
                 path_chars);
}

std::u16string MakeLogFolder(size_t path_chars) {
  std::u16string tool_folder = Below(SystemDrive(path_chars), kToolFolderName);
  if (tool_folder.size() < path_chars) {
    CreateToolFolder(tool_folder, false);
  }
  std::u16string log_folder = Fitting(Below(tool_folder, kLogFolderName), path_chars);
  if (!log_folder.empty()) {
    CreateToolFolder(log_folder, true);
  }
  return log_folder;
}

RawFile OpenToolFile(const char16_t* path, ToolFileUse use, unsigned long* error, bool* in_use) {
  *in_use = false;
  if (unsigned long remembered = RememberedRefusal(path)) {
    *error = remembered;
    return kNoFile;
  }
  RawFile file = kNoFile;
  ToolPath parts;
  if (!SplitToolPath(path, kPathSeparator, &parts)) {
    *error = ENOENT;  // not below two folders: no log folder to check it in
  } else if (LogFolder* folder = OpenLogFolder(parts, error)) {
    file = OpenToolFileIn(folder, parts.name, use, error, in_use);
    CloseLogFolder(folder);
  }
  if (file == kNoFile) {
    RememberRefusal(path, *error);
  }
  return file;
}

struct RunLock {
  RawFile file;
};

namespace {
bool g_holds_run_lock = false;
}

bool HoldsRunLock() {
  return g_holds_run_lock;
}

// A named object would do as well, but on Windows any account may create a name in Global\ first,
// hold it, or deny administrators access to it; the lock file sits where only they can.
RunLock* TakeRunLock(const char16_t* lock_file, bool* held, unsigned long* error) {
  *held = false;
  *error = 0;
  RawFile file = OpenToolFile(lock_file, ToolFileUse::kLock, error, held);
  if (file == kNoFile || !HoldLockFile(file, held, error)) {
    return nullptr;
  }
  g_holds_run_lock = true;
  return new RunLock{file};
}

void ReleaseRunLock(RunLock* lock) {
  if (lock == nullptr) {
    return;
  }
  // The file stays: removing it would let a third run lock a new file while a second one
  // still holds the old.
  g_holds_run_lock = false;
  ReleaseLockFile(lock->file);
  delete lock;
}

std::u16string TemporaryFileName(const std::u16string& name, unsigned long process_id,
                                 int attempt) {
  return u"." + name + u"." + Decimal(process_id) + u"." +
         Decimal(static_cast<unsigned long>(attempt)) + u".tmp";
}

bool TemporaryFileOwner(const std::u16string& file_name, const std::u16string& name,
                        unsigned long* process_id) {
  const std::u16string head = u"." + name + u".";
  const std::u16string tail = u".tmp";
  if (file_name.compare(0, head.size(), head) != 0) {
    return false;
  }
  size_t at = head.size();
  unsigned long attempt = 0;
  // A process id has at most ten digits; the attempt, below 100, at most two.
  if (!ReadNumber(file_name, &at, 10, process_id) || at >= file_name.size() ||
      file_name[at] != u'.' || !ReadNumber(file_name, &++at, 2, &attempt)) {
    return false;
  }
  return file_name.compare(at, std::u16string::npos, tail) == 0;
}

struct TemporaryFile {
  LogFolder* folder;
  RawFile file;
  std::u16string temporary;
  std::u16string name;
  bool failed;
  unsigned long error;  // of the first failed write
};

TemporaryFile* CreateTemporaryFile(const char16_t* path, unsigned long* error,
                                   bool* folder_opened) {
  *folder_opened = false;
  ToolPath parts;
  if (!SplitToolPath(path, kPathSeparator, &parts)) {
    *error = ENOENT;
    return nullptr;
  }
  // The log's own folder, checked as the log's open checks it; the file is made and renamed
  // relative to it, never by a path that a link could lead elsewhere.
  LogFolder* folder = OpenLogFolder(parts, error);
  if (folder == nullptr) {
    return nullptr;
  }
  *folder_opened = true;
  // What runs that have ended left behind.
  const unsigned long self = CurrentProcessId();
  for (const std::u16string& found : ListLogFolder(folder)) {
    unsigned long owner = 0;
    if (TemporaryFileOwner(found, parts.name, &owner) && owner != self && ProcessHasEnded(owner)) {
      DeletePlainFileIn(folder, found);
    }
  }
  // A name that no other run uses; one left by a run that died is passed over.
  for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    std::u16string temporary = TemporaryFileName(parts.name, self, attempt);
    RawFile file = CreateFileIn(folder, temporary, error);
    if (file != kNoFile) {
      return new TemporaryFile{folder, file, temporary, parts.name, false, 0};
    }
    if (*error != EEXIST) {
      break;
    }
  }
  CloseLogFolder(folder);
  return nullptr;
}

bool WriteTemporaryFile(TemporaryFile* file, const char* bytes, size_t count) {
  if (!file->failed && !WriteRawFile(file->file, bytes, count, &file->error)) {
    file->failed = true;
  }
  return !file->failed;
}

bool CommitTemporaryFile(TemporaryFile* file, unsigned long* error) {
  *error = file->error;
  bool ok =
      FinishFileIn(file->folder, file->file, file->temporary, file->name, !file->failed, error) &&
      !file->failed;
  CloseLogFolder(file->folder);
  delete file;
  return ok;
}

void DiscardTemporaryFile(TemporaryFile* file) {
  file->failed = true;
  unsigned long error = 0;
  CommitTemporaryFile(file, &error);
}

}  // namespace platform
