#include "vendor_library/image_name.h"

namespace vendor {

ImageName ClassifyImageName(const char16_t* name, size_t capacity) {
  size_t length = 0;
  while (length < capacity && name[length] != 0) {
    ++length;
  }
  if (length == 0) {
    return ImageName::kEmpty;
  }
  // "C:boot.bin" is relative to drive C's current folder, "C:\boot.bin" its root.
  const char16_t first = name[0];
  if (length >= 2 && name[1] == u':' &&
      ((first >= u'A' && first <= u'Z') || (first >= u'a' && first <= u'z'))) {
    return ImageName::kPath;
  }
  bool only_dots_and_spaces = true;
  for (size_t i = 0; i < length; ++i) {
    if (name[i] == u'\\' || name[i] == u'/') {
      return ImageName::kPath;
    }
    only_dots_and_spaces = only_dots_and_spaces && (name[i] == u'.' || name[i] == u' ');
  }
  return only_dots_and_spaces ? ImageName::kFolderName : ImageName::kFileName;
}

}  // namespace vendor
