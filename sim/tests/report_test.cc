// The XML reader and the discovery report built on it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/description.h"
#include "sim/report.h"
#include "sim/tests/support.h"
#include "sim/xml.h"

namespace sim {
namespace {

const char kLabel[] = "report.xml";

// One well-formed text that mixes the allowed forms: a byte order mark, CRLF and LF line ends,
// both kinds of quotes, white space around "=", comments before, inside and after the root, and
// both ways to write an empty element.
TEST(Xml, ReadsElementsAttributesAndReferences) {
  const std::string text =
      "\xEF\xBB\xBF<?xml version='1.0' encoding='UTF-8'?>\r\n"
      "<!-- a comment -->\n"
      "<?editor note?>\n"
      "<root a=\"&lt;&gt;&amp;&quot;&apos;\" b = 'say \"hi\"' c=\"&#233;&#x1F600;&#10;\"\n"
      "      d=\"two\n lines\tand\r\n tabs\">\n"
      "  <child/>\n"
      "  <!-- between -->\n"
      "  <child x=\"1\"></child >\n"
      "</root>\n"
      "<!-- trailing -->\n";
  XmlElement root;
  std::string error;
  ASSERT_TRUE(ParseXml(text, &root, &error)) << error;
  EXPECT_EQ(root.name, "root");
  EXPECT_EQ(root.line, 4);
  ASSERT_NE(root.Attribute("a"), nullptr);
  EXPECT_EQ(*root.Attribute("a"), "<>&\"'");
  EXPECT_EQ(*root.Attribute("b"), "say \"hi\"");
  // Decimal 233 is U+00E9, two bytes in UTF-8, and hexadecimal 1F600 takes four. The newline
  // survives because it was written as the reference &#10;, unlike the literal ones in d.
  EXPECT_EQ(*root.Attribute("c"), "\xC3\xA9\xF0\x9F\x98\x80\n");
  // Literal white space in a value is normalized: a newline, a tab and a CRLF pair each become one
  // space. The space that follows each line break in the text is kept, which gives the two double
  // spaces.
  EXPECT_EQ(*root.Attribute("d"), "two  lines and  tabs");
  EXPECT_EQ(root.Attribute("missing"), nullptr);
  ASSERT_EQ(root.children.size(), 2u);
  EXPECT_EQ(root.children[0].line, 8);
  EXPECT_EQ(root.children[1].line, 10);
  EXPECT_EQ(*root.children[1].Attribute("x"), "1");
}

// The value holds the characters that have a meaning in markup, plus tab, newline and carriage
// return. Those three would come back as spaces if they were written literally, so equality holds
// only when XmlEscape turns them into references.
TEST(Xml, EscapingRoundTrips) {
  const std::string value = "A & B <port 1> \"quoted\" 'single'\ttab\nnew line\r";
  XmlElement root;
  std::string error;
  ASSERT_TRUE(ParseXml("<r v=\"" + XmlEscape(value) + "\"/>", &root, &error)) << error;
  EXPECT_EQ(*root.Attribute("v"), value);
}

TEST(Xml, NamesTheLineOfEachError) {
  // Twenty attributes, more than are compared one by one; then b, then a again.
  std::string many = "<r";
  for (int i = 0; i < 20; ++i) {
    many += "\n a" + std::to_string(i) + "=\"\"";
  }
  many += "\n b=\"\"\n a3=\"\"\n b=\"\"/>";
  const sim_test::Mistake cases[] = {
      {"empty", "", 1, "no root element"},
      {"only a declaration", "<?xml version=\"1.0\"?>\n\n", 3, "no root element"},
      {"text before root", "hello", 1, "expected the root element"},
      {"unclosed root", "<r>\n<c/>\n", 1, "<r> is never closed"},
      {"mismatched end", "<r>\n<c>\n</r>", 3, "</r> does not close <c> of line 2"},
      {"two roots", "<r/>\n<s/>", 2, "unexpected content after the root element"},
      {"text content", "<r>\n  words\n</r>", 2, "text is not expected inside <r>"},
      {"cdata", "<r><![CDATA[x]]></r>", 1, "CDATA"},
      {"doctype", "<!DOCTYPE r>\n<r/>", 1, "document type declarations are not supported"},
      {"late declaration", "<!-- c -->\n<?xml version=\"1.0\"?><r/>", 2,
       "XML declaration must be at the very start"},
      {"unquoted value", "<r a=1/>", 1, "must be in quotes"},
      {"unterminated value", "<r a=\"1/>\n", 2, "not closed"},
      {"less-than in value", "<r a=\"<\"/>", 1, "\"<\" is not allowed"},
      {"unknown entity", "<r\n a=\"&nbsp;\"/>", 2, "unknown or invalid reference &nbsp;"},
      {"bare ampersand", "<r a=\"A & B\"/>", 1, "must start a reference"},
      {"reference to NUL", "<r a=\"&#0;\"/>", 1, "invalid reference"},
      {"reference to surrogate", "<r a=\"&#xD800;\"/>", 1, "invalid reference"},
      {"duplicate attribute", "<r a=\"1\" a=\"2\"/>", 1, "attribute a is given twice"},
      {"first duplicate among many attributes", many, 23, "attribute a3 is given twice"},
      {"attributes run together", "<r a=\"1\"b=\"2\"/>", 1, "expected white space"},
      {"missing equals", "<r a \"1\"/>", 1, "expected \"=\" after attribute a"},
      {"double dash in comment", "<r>\n<!-- a -- b -->\n</r>", 2, "\"--\" is not allowed"},
      {"unclosed comment", "<r>\n<!-- a", 2, "comment is not closed"},
      {"control character", "<r>\n\x01</r>", 2, "control character 1"},
      {"invalid UTF-8", "<r a=\"\n\xC3\"/>", 2, "not valid UTF-8"},
      {"no element name", "<<r/>", 1, "expected a name"},
  };
  for (const sim_test::Mistake& c : cases) {
    SCOPED_TRACE(c.name);
    XmlElement root;
    std::string error;
    EXPECT_FALSE(ParseXml(c.text, &root, &error));
    // rfind with position 0 can match only at the start, so this requires the error to begin with
    // "line <n>: ".
    EXPECT_EQ(error.rfind("line " + std::to_string(c.line) + ": ", 0), 0u) << error;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

// The text is also never closed, so a plain failure would prove little. Looking for the nesting
// message shows that the depth limit stopped the reader and not the missing end tags.
TEST(Xml, RefusesDeepNestingInsteadOfExhaustingTheStack) {
  std::string text;
  for (int i = 0; i < 100000; ++i) {
    text += "<a>";
  }
  XmlElement root;
  std::string error;
  EXPECT_FALSE(ParseXml(text, &root, &error));
  EXPECT_NE(error.find("nested too deeply"), std::string::npos) << error;
}

// Shared by the round trip and by the test of the written text, so a changed value here must be
// changed in the strings expected there too. The first adapter fills in every kind of field; the
// second leaves most of them at their defaults.
std::vector<ReportAdapter> SampleReport() {
  ReportAdapter first;
  // Holds a letter outside ASCII and all five characters that have a predefined XML entity.
  first.name = "Carte r\xC3\xA9seau <A&B> \"port 1\" 'x'";
  first.location = "PCI bus 3, device 0, function 0";
  first.slot = "2";
  first.mac = "02:5A:00:03:00:00";
  first.pci_ids = {0xF1E0, 0x1001, 0xF1E0, 0x0001};
  first.address = {0, 3, 0, 1};
  // The top bit has no name here and must be carried along unchanged. Together with the
  // not-supported bit the value is written as 0x80000001.
  first.flags = kFlagNotSupported | 0x80000000u;
  ReportFirmware nvm;
  nvm.type = "NVM & more";
  nvm.image = "sx2-nvm.img";
  nvm.installed = {4, 10, 2};
  nvm.available = {4, 20, 0};
  nvm.image_status = "ok";
  nvm.update = true;
  // No available version and no update are set for this one, so absent values have to survive the
  // round trip as well.
  ReportFirmware boot;
  boot.type = "Boot ROM";
  boot.image = "sx2 boot.img";
  boot.installed = {1, 5, 0};
  boot.image_status = "missing";
  first.firmware = {nvm, boot};

  ReportAdapter second;  // no firmware: a self-closing element
  second.name = "Bare";
  second.pci_ids = {1, 2, 3, 4};
  // The largest value of each part of a PCI address: 16 bits of domain, 8 of bus, 5 of device and
  // 3 of function. It is written as FFFF:FF:1F.7.
  second.address = {0xFFFF, 0xFF, 0x1F, 7};
  return {first, second};
}

TEST(Report, RoundTripsEverythingItWrites) {
  const std::vector<ReportAdapter> written = SampleReport();
  std::vector<ReportAdapter> read;
  const Status status = ReadReport(WriteReport(written), kLabel, &read);
  ASSERT_TRUE(status.Ok()) << status.detail;
  // Fatal on purpose: the loop below uses the same index for both lists. The firmware lists get
  // the same check before their own loop.
  ASSERT_EQ(read.size(), written.size());
  for (std::size_t i = 0; i < read.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(read[i].name, written[i].name);
    EXPECT_EQ(read[i].location, written[i].location);
    EXPECT_EQ(read[i].slot, written[i].slot);
    EXPECT_EQ(read[i].mac, written[i].mac);
    EXPECT_EQ(read[i].pci_ids, written[i].pci_ids);
    EXPECT_EQ(read[i].address, written[i].address);
    EXPECT_EQ(read[i].flags, written[i].flags);
    ASSERT_EQ(read[i].firmware.size(), written[i].firmware.size());
    for (std::size_t j = 0; j < read[i].firmware.size(); ++j) {
      const ReportFirmware& a = read[i].firmware[j];
      const ReportFirmware& b = written[i].firmware[j];
      EXPECT_EQ(a.type, b.type);
      EXPECT_EQ(a.image, b.image);
      EXPECT_EQ(a.installed, b.installed);
      EXPECT_EQ(a.available, b.available);
      EXPECT_EQ(a.image_status, b.image_status);
      EXPECT_EQ(a.update, b.update);
      // The line is filled in by the reader, so there is no written value to compare with. A
      // firmware entry must start on a later line than its adapter, which also holds the writer to
      // separate lines.
      EXPECT_GT(a.line, read[i].line);
    }
  }
}

// Compares literal pieces of the output, because a mistake made alike by the writer and the reader
// would pass the round trip unnoticed.
TEST(Report, WritesWellFormedXmlWithTheRecommendation) {
  const std::string xml = WriteReport(SampleReport());
  EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", 0), 0u);
  EXPECT_NE(
      xml.find("name=\"Carte r\xC3\xA9seau &lt;A&amp;B&gt; &quot;port 1&quot; &apos;x&apos;\""),
      std::string::npos)
      << xml;
  // One long string on purpose: it fixes the order of the attributes as well as their values.
  EXPECT_NE(xml.find("type=\"NVM &amp; more\" image=\"sx2-nvm.img\" installed=\"4.10.2\" "
                     "available=\"4.20.0\" image-status=\"ok\" update=\"yes\""),
            std::string::npos)
      << xml;
  // The not-supported flag shows up twice, as the lowest bit of flags and as supported="no".
  EXPECT_NE(xml.find("flags=\"0x80000001\" supported=\"no\""), std::string::npos) << xml;
  EXPECT_NE(xml.find("<adapter address=\"FFFF:FF:1F.7\""), std::string::npos) << xml;
}

TEST(Report, ReadsUtf16AsSavedByAnEditor) {
  const std::string utf8 =
      "<discovery-report format=\"1\"><adapter address=\"0000:03:00.0\" "
      "pci-id=\"1:2:3:4\" name=\"\xC3\xA9\"/></discovery-report>";
  // Each copy starts with U+FEFF in its own byte order, and that mark is what tells the two
  // encodings apart.
  std::string little = "\xFF\xFE";
  std::string big = "\xFE\xFF";
  // The bytes are taken as unsigned char so that the comparisons with 0xC3 and 0xA9 also hold
  // where plain char is signed.
  for (unsigned char c : utf8) {
    // Only é is outside ASCII; it is U+00E9 in either byte order.
    if (c == 0xC3) {
      // The first of the two bytes of the letter adds nothing; the second one, 0xA9, stands for
      // the whole letter below.
      continue;
    }
    // Every character used is below U+0100, so each unit is this byte and a zero byte: the zero
    // comes second in little endian and first in big endian.
    const char unit = c == 0xA9 ? static_cast<char>(0xE9) : static_cast<char>(c);
    little += unit;
    little += '\0';
    big += '\0';
    big += unit;
  }
  for (const std::string& bytes : {little, big}) {
    std::vector<ReportAdapter> read;
    const Status status = ReadReport(bytes, kLabel, &read);
    ASSERT_TRUE(status.Ok()) << status.detail;
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].name, "\xC3\xA9");
  }
  std::vector<ReportAdapter> read;
  // Without its last byte the text ends in half a UTF-16 unit, which has to be refused rather than
  // dropped.
  EXPECT_EQ(ReadReport(little.substr(0, little.size() - 1), kLabel, &read).code,
            code::kReportInvalid);
}

TEST(Report, NamesTheFileAndLineOfEachMistake) {
  const std::string head = "<?xml version=\"1.0\"?>\n<discovery-report format=\"1\">\n";
  const std::string adapter = "<adapter address=\"0000:03:00.0\" pci-id=\"1:2:3:4\">\n";
  const std::string tail = "</adapter>\n</discovery-report>\n";
  auto with_firmware = [&](const std::string& firmware) {
    return head + adapter + firmware + "\n" + tail;
  };
  std::string many = head + adapter;
  for (int i = 0; i < 21; ++i) {
    many += "<firmware type=\"T" + std::to_string(i) + "\" image=\"i" + std::to_string(i) +
            "\" update=\"no\"/>\n";
  }
  many += tail;
  const sim_test::Mistake cases[] = {
      {"truncated", head + adapter, 3, "never closed"},
      {"wrong root", "<report format=\"1\"/>", 1, "the root element is <report>"},
      {"no format", "<discovery-report/>", 1, "needs format=\"1\""},
      {"later format", "<discovery-report format=\"2\"/>", 1, "needs format=\"1\""},
      {"unknown element", head + "<adaptor/>\n</discovery-report>", 3, "unexpected element"},
      {"adapter without address", head + "<adapter pci-id=\"1:2:3:4\"/></discovery-report>", 3,
       "<adapter> has no address attribute"},
      {"adapter without pci id", head + "<adapter address=\"0000:03:00.0\"/></discovery-report>", 3,
       "has no pci-id attribute"},
      {"bad address",
       head + "<adapter address=\"0000:03-00.0\" pci-id=\"1:2:3:4\"/></discovery-report>", 3,
       "address \"0000:03-00.0\" is not"},
      {"bad pci id",
       head + "<adapter address=\"0000:03:00.0\" pci-id=\"1:2:3\"/></discovery-report>", 3,
       "pci-id \"1:2:3\" is not"},
      {"bad flags",
       head + "<adapter address=\"0000:03:00.0\" pci-id=\"1:2:3:4\" flags=\"1\"/>"
              "</discovery-report>",
       3, "flags \"1\" is not"},
      {"same adapter twice",
       head + adapter + "</adapter>\n" + adapter + "</adapter>\n</discovery-report>", 5,
       "adapter 0000:03:00.0 is already listed on line 3"},
      {"first of several repeated adapters",
       head + "<adapter address=\"0000:03:00.0\" pci-id=\"1:2:3:4\"/>\n" +
           "<adapter address=\"0000:04:00.0\" pci-id=\"1:2:3:4\"/>\n" +
           "<adapter address=\"0000:04:00.0\" pci-id=\"1:2:3:4\"/>\n" +
           "<adapter address=\"03:00.0\" pci-id=\"1:2:3:4\"/>\n</discovery-report>",
       5, "adapter 0000:04:00.0 is already listed on line 4"},
      {"firmware without type", with_firmware("<firmware image=\"a.img\" update=\"no\"/>"), 4,
       "<firmware> has no type attribute"},
      {"firmware without image", with_firmware("<firmware type=\"NVM\" update=\"no\"/>"), 4,
       "has no image attribute"},
      {"firmware without update", with_firmware("<firmware type=\"NVM\" image=\"a.img\"/>"), 4,
       "has no update attribute"},
      {"update not yes or no",
       with_firmware("<firmware type=\"NVM\" image=\"a.img\" update=\"true\"/>"), 4,
       "update must be \"yes\" or \"no\", found \"true\""},
      {"image outside the folder",
       with_firmware("<firmware type=\"NVM\" image=\"../a.img\" update=\"yes\"/>"), 4,
       "is not a plain file name"},
      {"bad installed version",
       with_firmware("<firmware type=\"NVM\" image=\"a.img\" update=\"no\" installed=\"1\"/>"), 4,
       "installed \"1\" is not major.minor.build"},
      {"firmware type twice",
       with_firmware("<firmware type=\"NVM\" image=\"a.img\" update=\"no\"/>\n"
                     "<firmware type=\"nvm\" image=\"b.img\" update=\"no\"/>"),
       5, "firmware type \"nvm\" is already listed on line 4"},
      {"element inside firmware",
       with_firmware("<firmware type=\"NVM\" image=\"a.img\" update=\"no\">\n<x/></firmware>"), 5,
       "<firmware> holds no elements"},
      {"too many firmware types", many, 24, "at most 20 firmware types"},
  };
  for (const sim_test::Mistake& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ReportAdapter> read;
    const Status status = ReadReport(c.text, kLabel, &read);
    EXPECT_EQ(status.code, code::kReportInvalid);
    sim_test::ExpectNamed(status.detail, kLabel, c);
    // A refused report must hand over nothing, not even the adapters that were read before the
    // mistake.
    EXPECT_TRUE(read.empty());
  }
}

}  // namespace
}  // namespace sim
