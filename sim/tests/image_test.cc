// Image headers: a good image yields its type and version; damage of any kind is caught.
#include <gtest/gtest.h>

#include <string>

#include "sim/image.h"
#include "sim/sha256.h"
#include "sim/tests/support.h"

namespace sim {
namespace {

// Runs ParseImage over complete image files held in memory and checks what it reports for good and
// for damaged ones. The good files come from sim_test::MakeImage or are written out by hand; the
// damaged ones are edits of a good file or short hand-written headers with one mistake to find. A
// good file must fill the ImageHeader, while a refused one must give a message and leave the
// ImageHeader alone.
TEST(Image, ReadsTypeAndVersionOfAGoodImage) {
  // The explicit length is needed because the first byte is NUL; without it the string would be
  // empty. The CR LF inside shows that payload bytes are hashed as they stand.
  const std::string binary_payload("\x00\x01\xFF\n\r\n\x7F", 7);
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"text payload", sim_test::MakeImage("Boot ROM", "1.5.0")},
      {"binary payload", sim_test::MakeImage("Boot ROM", "1.5.0", binary_payload)},
      {"empty payload", sim_test::MakeImage("Boot ROM", "1.5.0", "")},
      {"CR LF header, upper-case digest",
       "FLINTMERE-SIM-IMAGE 1\r\ntype:  Boot ROM \r\nversion: 1.5.0\r\npayload-sha256: " +
           std::string("E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855") +
           "\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageHeader header;
    std::string problem;
    ASSERT_TRUE(ParseImage(c.bytes, &header, &problem)) << problem;
    EXPECT_EQ(header.type, "Boot ROM");
    EXPECT_EQ(ToString(header.version), "1.5.0");
  }
}

TEST(Image, DetectsDamage) {
  const std::string good = sim_test::MakeImage("NVM", "4.20.0", "payload bytes\n");
  std::string flipped = good;
  // Turns the "e" of "bytes" into "d" (0x65 to 0x64), so the length stays the same and only the
  // checksum can tell.
  flipped[flipped.size() - 3] ^= 0x01;
  // Digest of the one-byte payload "p" used below, so that the missing line is the only mistake in
  // those cases.
  const std::string digest = Sha256Hex("p");
  struct Case {
    const char* name;
    std::string bytes;
    const char* problem;
  };
  const Case cases[] = {
      {"empty file", "", "not a simulated firmware image"},
      {"other file", "MZ\x90\0\x03", "not a simulated firmware image"},
      {"wrong magic", "FLINTMERE-SIM-IMAGE 2\ntype: NVM\n\n", "not a simulated firmware image"},
      {"payload bit flipped", flipped, "does not match its payload-sha256"},
      {"payload truncated", good.substr(0, good.size() - 1), "does not match its payload-sha256"},
      {"payload extended", good + "x", "does not match its payload-sha256"},
      {"header truncated", good.substr(0, 30), "does not end with an empty line"},
      {"no end of header in 4096 bytes",
       "FLINTMERE-SIM-IMAGE 1\ntype: NVM" + std::string(5000, ' ') + "\n\n",
       "does not end with an empty line"},
      {"no type", "FLINTMERE-SIM-IMAGE 1\nversion: 1.0.0\npayload-sha256: " + digest + "\n\np",
       "no type line"},
      {"no version", "FLINTMERE-SIM-IMAGE 1\ntype: NVM\npayload-sha256: " + digest + "\n\np",
       "no version line"},
      {"no checksum", "FLINTMERE-SIM-IMAGE 1\ntype: NVM\nversion: 1.0.0\n\np",
       "no payload-sha256 line"},
      {"bad version", "FLINTMERE-SIM-IMAGE 1\ntype: NVM\nversion: 1.0\n\n",
       "header line 3: the version must be major.minor.build"},
      {"short checksum", "FLINTMERE-SIM-IMAGE 1\npayload-sha256: abc\n\n",
       "header line 2: payload-sha256 must be 64 hexadecimal digits"},
      {"checksum not hex",
       "FLINTMERE-SIM-IMAGE 1\npayload-sha256: " + std::string(63, 'a') + "g\n\n",
       "header line 2: payload-sha256 must be 64"},
      {"type twice", "FLINTMERE-SIM-IMAGE 1\ntype: NVM\ntype: NVM\n\n",
       "header line 3: type is given twice"},
      {"empty type", "FLINTMERE-SIM-IMAGE 1\ntype:\n\n", "header line 2: the type is empty"},
      {"unknown key", "FLINTMERE-SIM-IMAGE 1\nsize: 4\n\n",
       "header line 2: unknown header key \"size\""},
      {"line without colon", "FLINTMERE-SIM-IMAGE 1\nNVM\n\n", "header line 2: expected"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageHeader header;
    // A marker that shows whether a failed parse wrote to its output.
    header.type = "untouched";
    std::string problem;
    EXPECT_FALSE(ParseImage(c.bytes, &header, &problem));
    EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    EXPECT_EQ(header.type, "untouched");
  }
}

}  // namespace
}  // namespace sim
