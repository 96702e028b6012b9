// Firmware image files: a short text header naming the firmware type, the version and the
// SHA-256 of the payload, an empty line, then the payload bytes. See sim/README.md.
#ifndef FLINTMERE_SIM_IMAGE_H_
#define FLINTMERE_SIM_IMAGE_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "sim/model.h"

namespace sim {

constexpr std::string_view kImageMagic = "FLINTMERE-SIM-IMAGE 1";
constexpr std::size_t kMaxImageHeaderBytes = 4096;
constexpr std::size_t kMaxImageBytes = 64u * 1024u * 1024u;

struct ImageHeader {
  std::string type;
  Version version;
};

// Checks the header and the payload checksum. On failure *problem says what is wrong,
// with the header line where there is one.
bool ParseImage(std::string_view bytes, ImageHeader* header, std::string* problem);

}  // namespace sim

#endif  // FLINTMERE_SIM_IMAGE_H_
