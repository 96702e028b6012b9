// The decisions on the tool's own files, the same on every platform.
#include "platform/tool_files.h"

#include <cerrno>
#include <utility>

namespace platform {

namespace {

// The Win32 values, so that the decision can be checked on every build.
constexpr uint32_t kAttributeDirectory = 0x10;
constexpr uint32_t kAttributeReparsePoint = 0x400;

// Shifts a to z by their offset: u'c' - u'a' is 2, and u'A' + 2 is u'C'. Any other unit, accented
// letters included, comes back as it is.
char16_t FoldAscii(char16_t c) {
  return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

// The UNC prefix is tested first because it begins with the shorter one: taking just the shorter
// off "\\?\UNC\server\share" would leave "UNC\server\share" instead of "\\server\share". A path
// with neither prefix is returned unchanged.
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
// Without OICI, unlike the two folder descriptors: a file has nothing inside it that could inherit
// the entries.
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

// CREATOR OWNER does not count here, so it is refused as an owner; JudgeSecurity makes its own
// exception for it among the entries.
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
  // Zero is not a lasting error, so it is never stored and a 0 from RememberedRefusal can only
  // mean that nothing is remembered. Looking first keeps one entry per path, with its first error.
  if (IsLastingRefusal(error) && RememberedRefusal(path) == 0) {
    Refusals().emplace_back(path, error);
  }
}

unsigned long RefuseFolderOwner(uint32_t owner, uint32_t mode, uint32_t effective_user) {
  const uint32_t kGroupOrOtherWrite = 0020 | 0002;
  if (owner != 0 && owner != effective_user) {
    return kUntrustedFolder;
  }
  // The file type and sticky bits drop out of the mask: 041777 & 022 is 022, refused, while 040755
  // & 022 is 0.
  return (mode & kGroupOrOtherWrite) != 0 ? kUntrustedFolder : 0;
}

Verdict JudgeSecurity(const ObjectSecurity& security, uint32_t rights) {
  // The owner is judged before the list, since the owner of a Windows object can rewrite its
  // access list whatever the list says.
  if (!security.readable || !IsTrusted(security.owner)) {
    return Verdict::kRefused;
  }
  if (!security.has_dacl) {
    return Verdict::kPutRight;
  }
  // One shared bit is enough. A mask of 0x1200a9 has none in common with kFolderChangeRights but
  // 0x21 with kLockFileRights, so the same read entry passes on a folder and not on the lock file.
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

// Cuts from the right, so the root takes whatever is left over: "/velsystem/log/flintmere.log" is
// cut at 14, 10 and 0, and its root is empty. `parts` is also written when an empty part makes the
// result false, so use it only after true.
bool SplitToolPath(const std::u16string& path, char16_t separator, ToolPath* parts) {
  size_t cuts[3];
  size_t end = path.size();
  for (int i = 2; i >= 0; --i) {
    // rfind includes its start position, so end - 1 steps past the previous cut. At an end of 0
    // that would wrap round and search the whole path again.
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

unsigned long RefuseOpenedFile(const OpenedFileFacts& facts, bool want_folder) {
  if (!facts.has_information) {
    return EINVAL;
  }
  // Tested before the folder attribute, because a junction carries both and must give ELOOP
  // whether a file or a folder was wanted.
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

}  // namespace platform
