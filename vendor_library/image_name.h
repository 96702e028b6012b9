// What an entry's file_name may hold: the name of one file in the firmware directory, which the
// tool puts after that directory and one backslash. Anything else would name another place, or
// the folder itself, and is never handed to the library to flash. Shared by the tool and the
// conformance checker, so that both read a name alike, on either build.
#ifndef FLINTMERE_VENDOR_IMAGE_NAME_H_
#define FLINTMERE_VENDOR_IMAGE_NAME_H_

#include <cstddef>

namespace vendor {

enum class ImageName {
  kFileName,    // the name of a file in the firmware directory
  kEmpty,       // no name: the entry names no image
  kPath,        // a separator of either system, or a drive: it reaches out of the folder
  kFolderName,  // only dots and spaces ("." and ".." among them), which Windows strips from a
                // name's end: the path would be the folder itself or one above it
};

// `name` read up to its NUL or `capacity` units.
ImageName ClassifyImageName(const char16_t* name, size_t capacity);

}  // namespace vendor

#endif  // FLINTMERE_VENDOR_IMAGE_NAME_H_
