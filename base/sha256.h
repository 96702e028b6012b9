// SHA-256: the payload checksum of the simulated library's image files, so that an administrator
// can check or build images with sha256sum, certutil or Get-FileHash, and the checksum of the
// library that the conformance checker writes into its JUnit file.
#ifndef FLINTMERE_BASE_SHA256_H_
#define FLINTMERE_BASE_SHA256_H_

#include <string>
#include <string_view>

namespace base {

// 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::string_view data);

}  // namespace base

#endif  // FLINTMERE_BASE_SHA256_H_
