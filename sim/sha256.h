// SHA-256, used as the payload checksum of image files so that an administrator can check
// or build images with sha256sum, certutil or Get-FileHash.
#ifndef FLINTMERE_SIM_SHA256_H_
#define FLINTMERE_SIM_SHA256_H_

#include <string>
#include <string_view>

namespace sim {

// 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::string_view data);

}  // namespace sim

#endif  // FLINTMERE_SIM_SHA256_H_
