// SHA-256: the payload checksum of the simulated library's image files, so that an administrator
// can check or build images with sha256sum, certutil or Get-FileHash, and the checksum of the
// library that the conformance checker writes into its JUnit file. HMAC-SHA-256: the code that
// marks each record the checker's child sends its parent as the child's own.
#ifndef FLINTMERE_BASE_SHA256_H_
#define FLINTMERE_BASE_SHA256_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

constexpr std::size_t kSha256Bytes = 32;

// 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::string_view data);

// The 32 bytes of HMAC-SHA-256 (RFC 2104) of `message` under `key`.
std::string HmacSha256(std::string_view key, std::string_view message);

// Whether two codes are equal, in a time that does not tell where they first differ.
bool SameDigest(std::string_view a, std::string_view b);

}  // namespace base

#endif  // FLINTMERE_BASE_SHA256_H_
