// The decisions on the tool's own files, the same on every platform.
#include "platform/tool_files.h"

#include <cerrno>

namespace platform {

namespace {

// The Win32 values, so that the decision can be checked on every build.
constexpr uint32_t kAttributeDirectory = 0x10;
constexpr uint32_t kAttributeReparsePoint = 0x400;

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

unsigned long RefuseOpenedFile(const OpenedFileFacts& facts, bool want_folder) {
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

}  // namespace platform
