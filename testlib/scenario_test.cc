/*
 * Holds the parser in testlib/scenario.h to two promises. Number reading is compared with strtoll
 * and strtoul of the C library the test is built against, so the expected values follow the
 * target. Line reading is checked by running Parse over short texts with a Recorder in place of a
 * test library: Parse hands it a Directive per Apply call, it turns each into a string, and the
 * strings are compared in order with those built by Expect.
 */
#include "testlib/scenario.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The span points into the caller's string and leaves out the terminator, so the string must
// outlive it.
scenario::Span S(const char* text) {
  return scenario::Span{text, std::strlen(text)};
}

// The hand-made reading must be the C library's, on this target: the test library of the
// project's toolchain read its scenarios with strtoll and strtoul before it shared this parser.
TEST(ScenarioNumbers, ReadAsTheCLibraryReadsThem) {
  // Mostly edges: a prefix with no hex digit after it ("0x", "0xg") reads as the lone 0, "08" is 0
  // in base 0 because 8 is no octal digit, and the long numbers sit on both sides of the 32-bit
  // and 64-bit limits, where saturation begins.
  const char* words[] = {"",
                         "0",
                         "7",
                         "-1",
                         "+5",
                         "-",
                         "+",
                         "0x1A",
                         "0X1a",
                         "-0x10",
                         "0x",
                         "0xg",
                         "010",
                         "08",
                         "12abc",
                         "abc",
                         "ff",
                         "1e3",
                         "2147483647",
                         "2147483648",
                         "-2147483649",
                         "4294967295",
                         "4294967296",
                         "-4294967295",
                         "-4294967296",
                         "9223372036854775807",
                         "9223372036854775808",
                         "-9223372036854775808",
                         "-9223372036854775809",
                         "18446744073709551615",
                         "18446744073709551616",
                         "-18446744073709551615",
                         "0xffffffffffffffff",
                         "0x10000000000000000",
                         "99999999999999999999999"};
  for (const char* word : words) {
    SCOPED_TRACE(word);
    for (int base : {0, 10, 16}) {
      SCOPED_TRACE(base);
      EXPECT_EQ(scenario::Signed64(S(word), base), std::strtoll(word, nullptr, base));
      // The cast makes the expected value depend on the width of long: 4294967296 becomes 0 where
      // long has 64 bits, but 4294967295 on Windows, where strtoul saturates first.
      EXPECT_EQ(scenario::UnsignedLong(S(word), base),
                static_cast<uint32_t>(std::strtoul(word, nullptr, base)));
    }
  }
}

// What the parser hands on, written out so that a case reads as one line.
struct Recorder {
  std::vector<std::string> seen;

  // Writes out every field, also those the key does not use, so a value left in the wrong field
  // fails the comparison. Expect and the case strings must keep this exact format.
  void Apply(const scenario::Directive& d) {
    std::string line = std::to_string(static_cast<int>(d.key)) + " n=" + std::to_string(d.number);
    line += " v=" + std::to_string(d.values[0]) + "," + std::to_string(d.values[1]) + "," +
            std::to_string(d.values[2]) + "," + std::to_string(d.values[3]);
    line += " text=[" + std::string(d.text.data, d.text.size) + "]";
    line += " file=[" + std::string(d.file.data, d.file.size) + "]";
    line += " fw=" + std::to_string(d.installed.major) + "." + std::to_string(d.installed.minor) +
            "." + std::to_string(d.installed.build) + "/" + std::to_string(d.available.major) +
            "." + std::to_string(d.available.minor) + "." + std::to_string(d.available.build);
    seen.push_back(line);
  }
};

std::string Expect(scenario::Key key, const std::string& rest) {
  return std::to_string(static_cast<int>(key)) + " " + rest;
}

TEST(ScenarioLines, EachLineIsOneDirective) {
  using scenario::Key;
  // What follows "n=..." when the number is the only field set; the leading space belongs to the
  // format.
  const std::string none = " v=0,0,0,0 text=[] file=[] fw=0.0.0/0.0.0";
  struct Case {
    const char* text;
    std::vector<std::string> directives;
  };
  // Missing arguments read as 0 or empty, but "flash" without numbers gives no directive at all.
  // pci_id is hex with or without a prefix (8086 is 32902), while address takes its base from the
  // prefix (010 is 8). In a version an empty part is 0 and a fourth is dropped, so .7.1.2 gives
  // 0.7.1. overfill reads decimal only, so 0x10 stops at the x and gives 0.
  const Case cases[] = {
      {"", {}},
      {"   \t\r\n\n", {}},
      {"# adapter x\n  #count 3\nunknown 5\nadapterx y\n", {}},
      {"adapter  Dual port\t10G \r\n",
       {Expect(Key::kAdapter, "n=0 v=0,0,0,0 text=[Dual port\t10G ] file=[] fw=0.0.0/0.0.0")}},
      {"adapter", {Expect(Key::kAdapter, "n=0" + none)}},
      {"count -1\ncount_result 0x10",
       {Expect(Key::kCount, "n=-1" + none), Expect(Key::kCountResult, "n=16" + none)}},
      {"flash 1 -2 0x10\nflash\n",
       {Expect(Key::kFlash, "n=1" + none), Expect(Key::kFlash, "n=-2" + none),
        Expect(Key::kFlash, "n=16" + none)}},
      {"pci_id 8086 0x1572 ffff 1\naddress 1 0x1a 010\n",
       {Expect(Key::kPciId, "n=0 v=32902,5490,65535,1 text=[] file=[] fw=0.0.0/0.0.0"),
        Expect(Key::kAddress, "n=0 v=1,26,8,0 text=[] file=[] fw=0.0.0/0.0.0")}},
      {"fw 1.2.3 4..5 - NVM  image\nfw 9 .7.1.2 a.bin\nfw\n",
       {Expect(Key::kFw, "n=0 v=0,0,0,0 text=[NVM  image] file=[] fw=1.2.3/4.0.5"),
        Expect(Key::kFw, "n=0 v=0,0,0,0 text=[] file=[a.bin] fw=9.0.0/0.7.1"),
        Expect(Key::kFw, "n=0" + none)}},
      {"text 7  the text  \ntext_null 8 ignored\ntext\n",
       {Expect(Key::kText, "n=7 v=0,0,0,0 text=[the text  ] file=[] fw=0.0.0/0.0.0"),
        Expect(Key::kTextNull, "n=8" + none), Expect(Key::kText, "n=0" + none)}},
      {"overfill 0x10\noverfill 12abc\nthen\n",
       {Expect(Key::kOverfill, "n=0" + none), Expect(Key::kOverfill, "n=12" + none),
        Expect(Key::kThen, "n=0" + none)}},
      {"throw oem_initialize\nnull  oem_get_adapter_info",
       {Expect(Key::kThrow, "n=0 v=0,0,0,0 text=[oem_initialize] file=[] fw=0.0.0/0.0.0"),
        Expect(Key::kNull, "n=0 v=0,0,0,0 text=[oem_get_adapter_info] file=[] fw=0.0.0/0.0.0")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Recorder recorder;
    scenario::Parse(c.text, std::strlen(c.text), 0, recorder);
    EXPECT_EQ(recorder.seen, c.directives);
  }
}

TEST(ScenarioLines, ALongLineIsCutWhereTheLibraryAsks) {
  // "text 5 " takes 7 bytes, so a limit of 10 leaves three of the twenty letters.
  std::string text = "text 5 " + std::string(20, 'w') + "\r\nflash 3\n";
  Recorder cut;
  scenario::Parse(text.data(), text.size(), 10, cut);
  // Two directives show that the line after the cut one is still read; the assert also guards the
  // indexing below.
  ASSERT_EQ(cut.seen.size(), 2u);
  EXPECT_NE(cut.seen[0].find("text=[www]"), std::string::npos) << cut.seen[0];
  Recorder whole;
  scenario::Parse(text.data(), text.size(), 0, whole);
  EXPECT_NE(whole.seen[0].find("text=[" + std::string(20, 'w') + "]"), std::string::npos);
}

}  // namespace
