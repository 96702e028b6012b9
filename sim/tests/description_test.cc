// The adapter description file: what a valid file yields and how each mistake is named.
#include <gtest/gtest.h>

#include <string>

#include "sim/description.h"
#include "sim/tests/support.h"

namespace sim {
namespace {

const char kLabel[] = "C:\\tools\\FW\\adapters.txt";

TEST(Description, ReadsEveryKeyOfEveryAdapter) {
  // The input mixes CRLF and LF line ends, padded and unpadded values, a key in capitals and an
  // address without a segment, so the checks below also cover how each of these is normalised.
  const std::string text =
      "\xEF\xBB\xBF# leading byte order mark and comment\r\n"
      "flash-delay-ms: 250\r\n"
      "\r\n"
      "[adapter]\r\n"
      "  name:   Carte r\xC3\xA9seau: port 1  \r\n"
      "location: PCI bus 3, device 0, function 0\r\n"
      "PCI-ID: f1e0 1001 F1E0 0001\r\n"
      "address: 0000:03:00.0\r\n"
      "slot: 2\r\n"
      "mac: 02:5A:00:03:00:00\r\n"
      "flags: not-supported 0x00000100\r\n"
      "fail: 57\r\n"
      "firmware: NVM | 4.10.2 | sx2-nvm.img\r\n"
      "firmware:Boot ROM|1.5.0|boot rom.img\r\n"
      "[adapter]\n"
      "name: Second\n"
      "pci-id: 1 2 3 4\n"
      "address: 05:00.1\n";
  Description description;
  const Status status = ParseDescription(text, kLabel, &description);
  // The fatal form stops the test here, since the checks that follow index into the adapters.
  ASSERT_TRUE(status.Ok()) << status.detail;
  EXPECT_EQ(description.flash_delay_ms, 250u);
  ASSERT_EQ(description.adapters.size(), 2u);

  const DescribedAdapter& first = description.adapters[0];
  EXPECT_EQ(first.line, 4);
  // Only the first colon separates key from value, so the one in "port 1" survives, as do the
  // inner spaces; the outer ones are trimmed.
  EXPECT_EQ(first.name, "Carte r\xC3\xA9seau: port 1");
  EXPECT_EQ(first.location, "PCI bus 3, device 0, function 0");
  // The ids are printed in upper case, although the first was written as f1e0.
  EXPECT_EQ(ToString(first.pci_ids, ':'), "F1E0:1001:F1E0:0001");
  EXPECT_EQ(ToString(first.address), "0000:03:00.0");
  EXPECT_EQ(first.slot, "2");
  EXPECT_EQ(first.mac, "02:5A:00:03:00:00");
  // A flags line may mix a named flag with a hexadecimal number, and the bits of both are
  // combined.
  EXPECT_EQ(first.flags, kFlagNotSupported | 0x100u);
  EXPECT_EQ(first.fail_code, 57);
  EXPECT_EQ(first.fail_line, 12);
  ASSERT_EQ(first.firmware.size(), 2u);
  EXPECT_EQ(first.firmware[0].type, "NVM");
  EXPECT_EQ(ToString(first.firmware[0].installed), "4.10.2");
  EXPECT_EQ(first.firmware[0].image, "sx2-nvm.img");
  EXPECT_EQ(first.firmware[1].type, "Boot ROM");
  // Spaces around the bars are optional, and a space inside a file name is kept.
  EXPECT_EQ(first.firmware[1].image, "boot rom.img");
  EXPECT_EQ(first.firmware[1].line, 14);

  const DescribedAdapter& second = description.adapters[1];
  // The file says 05:00.1; a missing segment is read as 0000.
  EXPECT_EQ(ToString(second.address), "0000:05:00.1");
  EXPECT_EQ(second.flags, 0u);
  // Zero means that no fail line was given. It cannot be confused with a configured code, because
  // "fail: 0" is refused, as a case further down checks.
  EXPECT_EQ(second.fail_code, 0);
  EXPECT_TRUE(second.location.empty());
  EXPECT_TRUE(second.firmware.empty());
}

TEST(Description, DefaultsAndEmptyFiles) {
  Description description;
  // An empty file is valid: it describes no adapters and leaves the delay at its default.
  ASSERT_TRUE(ParseDescription("", kLabel, &description).Ok());
  EXPECT_EQ(description.flash_delay_ms, kDefaultFlashDelayMs);
  EXPECT_TRUE(description.adapters.empty());
}

TEST(Description, AcceptsTwentyFirmwareTypesAndRefusesTheTwentyFirst) {
  std::string text = "[adapter]\nname: Many\npci-id: 1 2 3 4\naddress: 0000:01:00.0\n";
  for (int i = 1; i <= 20; ++i) {
    text +=
        "firmware: Type " + std::to_string(i) + " | 1.0.0 | image" + std::to_string(i) + ".img\n";
  }
  Description description;
  ASSERT_TRUE(ParseDescription(text, kLabel, &description).Ok());
  EXPECT_EQ(description.adapters[0].firmware.size(), 20u);

  text += "firmware: Type 21 | 1.0.0 | image21.img\n";
  const Status status = ParseDescription(text, kLabel, &description);
  EXPECT_EQ(status.code, code::kDescriptionMalformed);
  EXPECT_NE(status.detail.find("line 25: an adapter has at most 20 firmware types"),
            std::string::npos)
      << status.detail;
}

TEST(Description, NamesTheFileAndLineOfEachMistake) {
  const std::string adapter = "[adapter]\nname: A\npci-id: 1 2 3 4\naddress: 0000:01:00.0\n";
  const sim_test::Mistake cases[] = {
      {"no colon", "flash-delay-ms 100\n", 1, "expected \"key: value\""},
      {"unknown section", "[adapters]\n", 1, "unknown section \"[adapters]\""},
      {"adapter key before any adapter", "# c\nname: A\n", 2, "unknown setting \"name\""},
      {"delay not a number", "flash-delay-ms: soon\n", 1, "flash-delay-ms must be"},
      {"delay too long", "flash-delay-ms: 600001\n", 1, "flash-delay-ms must be"},
      {"delay twice", "flash-delay-ms: 1\nflash-delay-ms: 2\n", 2, "given twice"},
      {"delay inside an adapter", adapter + "flash-delay-ms: 5\n", 5, "global setting"},
      {"unknown key", adapter + "colour: red\n", 5, "unknown key \"colour\""},
      {"key twice", adapter + "NAME: B\n", 5, "name is given twice"},
      {"empty name", "[adapter]\nname:\n", 2, "the adapter name is empty"},
      {"three pci ids", "[adapter]\npci-id: 1 2 3\n", 2, "pci-id must be four"},
      {"pci id too wide", "[adapter]\npci-id: 1 2 3 12345\n", 2, "pci-id must be four"},
      {"address without function", "[adapter]\naddress: 0000:01:00\n", 2, "address must be"},
      {"device out of range", "[adapter]\naddress: 0000:01:20.0\n", 2, "address must be"},
      {"unknown flag", adapter + "flags: broken\n", 5, "unknown flag \"broken\""},
      {"fail zero", adapter + "fail: 0\n", 5, "fail must be a result code"},
      {"fail too big", adapter + "fail: 2147483648\n", 5, "fail must be a result code"},
      {"firmware with two fields", adapter + "firmware: NVM | 1.0.0\n", 5,
       "firmware must be \"type | installed version | image file\""},
      {"firmware with four fields", adapter + "firmware: NVM | 1.0.0 | a.img | x\n", 5,
       "firmware must be"},
      {"empty type", adapter + "firmware:  | 1.0.0 | a.img\n", 5, "the firmware type is empty"},
      {"bad version", adapter + "firmware: NVM | 1.0 | a.img\n", 5,
       "the installed version must be major.minor.build, found \"1.0\""},
      {"image in a subfolder", adapter + "firmware: NVM | 1.0.0 | sub/a.img\n", 5,
       "plain file name"},
      {"image leaving the folder", adapter + "firmware: NVM | 1.0.0 | ..\n", 5, "plain file name"},
      {"image with a drive", adapter + "firmware: NVM | 1.0.0 | C:a.img\n", 5, "plain file name"},
      {"image with a trailing dot", adapter + "firmware: NVM | 1.0.0 | a.img.\n", 5,
       "plain file name"},
      {"duplicate type", adapter + "firmware: NVM | 1.0.0 | a.img\nfirmware: nvm | 1.0.0 | b.img\n",
       6, "firmware type \"nvm\" is already listed on line 5"},
      {"duplicate image",
       adapter + "firmware: NVM | 1.0.0 | a.img\nfirmware: UEFI | 1.0.0 | A.IMG\n", 6,
       "image \"A.IMG\" is already used on line 5"},
      {"control character", adapter + "slot: a\tb\n", 5, "control character"},
      {"invalid UTF-8", adapter + "slot: \xC3\x28\n", 5, "not valid UTF-8"},
      {"missing address", "[adapter]\nname: A\npci-id: 1 2 3 4\n[adapter]\n", 1,
       "the adapter starting here has no address line"},
      {"missing name at the end of the file", adapter + "\n[adapter]\npci-id: 1 2 3 4\n", 6,
       "has no name line"},
      {"missing pci id", "[adapter]\nname: A\naddress: 0000:01:00.0\n", 1, "has no pci-id line"},
      {"same address twice", adapter + adapter, 5,
       "has address 0000:01:00.0, already used by the adapter on line 1"},
      {"first of several repeated addresses",
       adapter + "[adapter]\nname: B\npci-id: 1 2 3 4\naddress: 02:00.0\n" + adapter +
           "[adapter]\nname: B\npci-id: 1 2 3 4\naddress: 0000:02:00.0\n",
       9, "has address 0000:01:00.0, already used by the adapter on line 1"},
  };
  for (const sim_test::Mistake& c : cases) {
    SCOPED_TRACE(c.name);
    Description description;
    description.flash_delay_ms = 12345;
    const Status status = ParseDescription(c.text, kLabel, &description);
    EXPECT_EQ(status.code, code::kDescriptionMalformed);
    sim_test::ExpectNamed(status.detail, kLabel, c);
    EXPECT_EQ(description.flash_delay_ms, 12345u) << "a failed parse must leave the output";
  }
}

}  // namespace
}  // namespace sim
