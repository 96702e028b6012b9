/*
 * Checks SHA-256 and HMAC-SHA-256 against published vectors, and the digest comparison against
 * near misses. Sha256Hex already gives text, while HmacSha256 gives raw bytes, so Hex turns those
 * into digits before they are compared.
 */
#include "base/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace base {
namespace {

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (char byte : bytes) {
    // The cast comes before the shift because char may be signed: byte 0xb0 would otherwise be
    // negative and index before kDigits, while as unsigned it gives 11, 'b', and then 0, '0'.
    hex.push_back(kDigits[static_cast<unsigned char>(byte) >> 4]);
    hex.push_back(kDigits[static_cast<unsigned char>(byte) & 0xF]);
  }
  return hex;
}

TEST(Sha256Test, KnownDigests) {
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // 56 bytes: the length no longer fits the first final block.
  EXPECT_EQ(Sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

// The test cases of RFC 4231, but the fifth, whose output is cut to 128 bits.
TEST(HmacSha256Test, Rfc4231TestCases) {
  // 131 bytes are more than SHA-256's 64-byte block, so HMAC must hash this key first; the shorter
  // keys are padded with zeros instead.
  const std::string long_key(131, '\xaa');
  struct Case {
    std::string key;
    std::string data;
    const char* mac;
  } cases[] = {
      {std::string(20, '\x0b'), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"Jefe", "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {std::string(20, '\xaa'), std::string(50, '\xdd'),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12\x13"
                   "\x14\x15\x16\x17\x18\x19",
                   25),
       std::string(50, '\xcd'), "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
      {long_key, "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {long_key,
       "This is a test using a larger than block-size key and a larger than block-size data."
       " The key needs to be hashed before being used by the HMAC algorithm.",
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
  };
  for (const Case& c : cases) {
    const std::string mac = HmacSha256(c.key, c.data);
    EXPECT_EQ(mac.size(), kSha256Bytes);
    EXPECT_EQ(Hex(mac), c.mac) << c.data;
  }
}

TEST(HmacSha256Test, SameDigestComparesEveryByte) {
  const std::string a = HmacSha256("key", "message");
  std::string b = a;
  EXPECT_TRUE(SameDigest(a, b));
  // Flips only the lowest bit of the last byte, so a comparison that stops early would still call
  // the two equal.
  b[31] = static_cast<char>(b[31] ^ 1);
  EXPECT_FALSE(SameDigest(a, b));
  // A matching prefix of 31 bytes is no match either: the lengths must agree.
  EXPECT_FALSE(SameDigest(a, a.substr(0, 31)));
}

}  // namespace
}  // namespace base
