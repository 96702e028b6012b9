// Encoding, number and identifier parsing shared by every file format of the library.
#include <gtest/gtest.h>

#include <string>

#include "sim/model.h"
#include "sim/sha256.h"
#include "sim/text.h"

namespace sim {
namespace {

// Exercises the text helpers, the version and PCI parsers and the SHA-256 function on fixed inputs
// with known results. Each test stands alone and shares no state with the others. Table cases name
// themselves through SCOPED_TRACE and the lists of bad strings print the input, so a failure shows
// which entry broke. ASSERT_TRUE guards results that the following lines read.
TEST(Utf8, RejectsMalformedSequences) {
  struct Case {
    const char* name;
    std::string bytes;
    // Offset of the first byte of the bad sequence, not of the byte that spoils it: "abc\xE2\x82"
    // gives 3. npos marks valid input.
    std::size_t invalid_at;
  };
  const Case cases[] = {
      {"ascii", "plain", std::string::npos},
      {"two, three and four byte forms", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", std::string::npos},
      {"overlong slash", "a\xC0\xAF", 1},
      {"overlong three byte", "\xE0\x80\xAF", 0},
      {"encoded surrogate", "ok\xED\xA0\x80", 2},
      {"above U+10FFFF", "\xF4\x90\x80\x80", 0},
      {"truncated at the end", "abc\xE2\x82", 3},
      {"stray continuation byte", "\x80", 0},
      {"continuation replaced by ascii", "\xC3(", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FindInvalidUtf8(c.bytes), c.invalid_at);
    std::u16string ignored;
    // Both functions must agree: conversion fails exactly when an offset is reported.
    EXPECT_EQ(Utf8ToUtf16(c.bytes, &ignored), c.invalid_at == std::string::npos);
  }
}

TEST(Utf8, ConvertsBothWaysIncludingSurrogatePairs) {
  const std::string utf8 = "Carte r\xC3\xA9seau \xE2\x82\xAC \xF0\x9F\x98\x80";
  std::u16string utf16;
  ASSERT_TRUE(Utf8ToUtf16(utf8, &utf16));
  // The last character lies above U+FFFF and takes two UTF-16 units, D83D DE00, but four UTF-8
  // bytes.
  EXPECT_EQ(utf16, u"Carte r\u00e9seau \u20ac \U0001F600");
  std::string back;
  ASSERT_TRUE(Utf16ToUtf8(utf16, &back));
  EXPECT_EQ(back, utf8);
}

TEST(Utf16, LoneSurrogatesAreRefusedStrictlyAndReplacedForMessages) {
  // The 0 terminates the array, which is passed as a plain pointer. The u'b' shows that decoding
  // resumes right after the lone unit.
  const char16_t lone_high[] = {u'a', 0xD83D, u'b', 0};
  const char16_t lone_low[] = {0xDE00, 0};
  std::string ignored;
  EXPECT_FALSE(Utf16ToUtf8(lone_high, &ignored));
  EXPECT_FALSE(Utf16ToUtf8(lone_low, &ignored));
  // The literal is split because b is a hexadecimal digit and would otherwise be read as part of
  // the \xBD escape.
  EXPECT_EQ(ToUtf8(lone_high),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(ToUtf16("x\xFFy"), u"x\uFFFDy");
}

TEST(CopyToField, TruncatesInsideTheFieldWithoutSplittingAPair) {
  struct Case {
    const char* name;
    std::u16string text;
    std::size_t capacity;
    std::u16string expected;
  };
  // Capacity counts the NUL. With capacity 4, three units remain: "ab" plus half a pair shrinks to
  // "ab", while "a" plus a whole pair fits.
  const Case cases[] = {
      {"fits", u"abc", 4, u"abc"},
      {"one too long", u"abcd", 4, u"abc"},
      {"only the terminator fits", u"abc", 1, u""},
      {"pair would be split", u"ab\U0001F600", 4, u"ab"},
      {"pair fits exactly", u"ab\U0001F600", 5, u"ab\U0001F600"},
      {"pair ends the kept part", u"a\U0001F600bc", 4, u"a\U0001F600"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::u16string field(c.capacity + 2, u'#');  // guards beyond the capacity
    CopyToField(c.text, &field[0], c.capacity);
    EXPECT_EQ(std::u16string(field.c_str()), c.expected);
    // A terminator written at field[capacity] would overwrite the first guard.
    EXPECT_EQ(field.substr(c.capacity), u"##");
  }
}

TEST(Numbers, ParseStrictly) {
  std::uint32_t value = 0;
  EXPECT_TRUE(ParseDecimalU32("4294967295", &value));
  EXPECT_EQ(value, 4294967295u);
  EXPECT_FALSE(ParseDecimalU32("4294967296", &value));
  // This value exceeds 64 bits as well, so a range check made only after the last digit could miss
  // it.
  EXPECT_FALSE(ParseDecimalU32("99999999999999999999", &value));
  for (const char* bad : {"", "-1", "+1", " 1", "1 ", "1e3", "0x10"}) {
    EXPECT_FALSE(ParseDecimalU32(bad, &value)) << bad;
  }
  EXPECT_TRUE(ParseHexU32("fF0a", 4, &value));
  EXPECT_EQ(value, 0xFF0Au);
  // Refused for its five digits, although the value would fit 32 bits.
  EXPECT_FALSE(ParseHexU32("12345", 4, &value));
  EXPECT_FALSE(ParseHexU32("12g4", 4, &value));
  EXPECT_FALSE(ParseHexU32("", 4, &value));
  EXPECT_EQ(ToHex(0xA, 4), "000A");
  // The width is a minimum: longer numbers keep all their digits.
  EXPECT_EQ(ToHex(0x12345, 2), "12345");
}

TEST(Versions, CompareNumericallyPerComponent) {
  Version a;
  Version b;
  ASSERT_TRUE(ParseVersion("2.9.0", &a));
  ASSERT_TRUE(ParseVersion("2.10.0", &b));
  // Compared as strings, "2.10.0" would sort before "2.9.0".
  EXPECT_TRUE(a < b);
  EXPECT_FALSE(b < a);
  ASSERT_TRUE(ParseVersion("4294967295.0.1", &a));
  EXPECT_EQ(ToString(a), "4294967295.0.1");
  for (const char* bad : {"1.2", "1.2.3.4", "1..3", ".1.2", "1.2.", "v1.2.3", "1.2.-3", "1.2.3 "}) {
    EXPECT_FALSE(ParseVersion(bad, &a)) << bad;
  }
}

TEST(PciAddresses, ParseTheUsualNotationAndCheckRanges) {
  PciAddress address;
  ASSERT_TRUE(ParsePciAddress("0001:3b:1f.7", &address));
  EXPECT_EQ(address.segment, 1u);
  EXPECT_EQ(address.bus, 0x3Bu);
  EXPECT_EQ(address.device, 0x1Fu);
  EXPECT_EQ(address.function, 7u);
  EXPECT_EQ(ToString(address), "0001:3B:1F.7");
  // The segment may be left out and then reads as 0, even though address still holds segment 1
  // from the parse above.
  ASSERT_TRUE(ParsePciAddress("05:00.1", &address));
  EXPECT_EQ(ToString(address), "0000:05:00.1");
  // The first four are one past a limit: device 20 after 1F, function 8 after 7, bus 100 after FF,
  // segment 10000 after FFFF.
  for (const char* bad : {"0000:03:20.0", "0000:03:00.8", "0000:100:00.0", "10000:03:00.0",
                          "0000:03:00", "0000-03-00.0", "0000:03:00.0.0", ":03:00.0", ""}) {
    EXPECT_FALSE(ParsePciAddress(bad, &address)) << bad;
  }
}

TEST(PciIds, ParseBothSeparators) {
  PciIds ids{};
  // With a space as separator, a run of spaces and tabs counts as one, and a short group such as
  // "1" is accepted as 0001.
  ASSERT_TRUE(ParsePciIds("F1E0  1001\t f1e0 1", ' ', &ids));
  EXPECT_EQ(ToString(ids, ':'), "F1E0:1001:F1E0:0001");
  ASSERT_TRUE(ParsePciIds("8086:10fb:8086:000c", ':', &ids));
  EXPECT_EQ(ids[1], 0x10FBu);
  for (const char* bad : {"F1E0 1001 F1E0", "F1E0 1001 F1E0 0001 0002", "F1E0 10010 F1E0 0001",
                          "F1E0:1001:F1E0:0001 "}) {
    EXPECT_FALSE(ParsePciIds(bad, ' ', &ids)) << bad;
  }
  // A colon does not merge with its neighbour, so the empty group is an error.
  EXPECT_FALSE(ParsePciIds("8086::8086:000c", ':', &ids));
}

TEST(Sha256, MatchesPublishedVectors) {
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(Sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(Sha256Hex(std::string(1000000, 'a')),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  // 55, 56 and 64 bytes straddle the padding boundaries.
  EXPECT_EQ(Sha256Hex(std::string(55, 'a')),
            "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318");
  // Padding adds one marker byte and eight length bytes: 55 + 9 = 64 fills one block, while 56
  // bytes need a second.
  EXPECT_EQ(Sha256Hex(std::string(56, 'a')),
            "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a");
  EXPECT_EQ(Sha256Hex(std::string(64, 'a')),
            "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb");
}

}  // namespace
}  // namespace sim
