// Listing and flashing as the tool drives the library, and the texts of its codes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "sim/tests/simulator_fixture.h"

namespace sim {
namespace {

// Port A sets every optional text, so it shows how each line of the description ends up in a
// record. Installed versions come from the description, available ones from the image files.
TEST_F(SimulatorTest, CountQueryThenFullRecords) {
  std::int32_t count = -1;
  ASSERT_EQ(simulator_.GetAdapterInfo(nullptr, &count, fw_.U16().c_str()), 0);
  EXPECT_EQ(count, 3);

  const std::vector<AdapterInfo> records = Enumerate();
  ASSERT_EQ(records.size(), 3u);
  const AdapterInfo& a = records[0];
  EXPECT_EQ(std::u16string(a.name), u"Port A");
  EXPECT_EQ(std::u16string(a.location), u"PCI bus 3, device 0, function 0");
  EXPECT_EQ(a.pci_id[0], 0x1234u);
  EXPECT_EQ(a.pci_id[1], 0x5678u);
  EXPECT_EQ(a.pci_id[2], 0x9ABCu);
  EXPECT_EQ(a.pci_id[3], 0xDEF0u);
  EXPECT_EQ(a.segment, 0u);
  EXPECT_EQ(a.bus, 3u);
  EXPECT_EQ(a.device, 0u);
  EXPECT_EQ(a.function, 0u);
  EXPECT_EQ(std::u16string(a.slot_number), u"7");
  EXPECT_EQ(std::u16string(a.mac_address), u"02:00:00:00:00:01");
  // Port A has no flags line, which reads as zero.
  EXPECT_EQ(a.flags, 0u);
  ASSERT_EQ(a.firmware_count, 2u);
  EXPECT_EQ(std::u16string(a.firmware[0].type_name), u"NVM");
  EXPECT_EQ(std::u16string(a.firmware[0].file_name), u"a-nvm.img");
  EXPECT_EQ(VersionOf(a.firmware[0].installed), "2.0.0");
  EXPECT_EQ(VersionOf(a.firmware[0].available), "2.1.0");
  EXPECT_EQ(std::u16string(a.firmware[1].type_name), u"Boot ROM");
  EXPECT_EQ(VersionOf(a.firmware[1].available), "1.0.0");

  const AdapterInfo& flaky = records[2];
  // The address parts in the description are hexadecimal: "10" must arrive as 16, not as ten.
  EXPECT_EQ(flaky.segment, 1u);
  EXPECT_EQ(flaky.bus, 0x10u);
  EXPECT_EQ(flaky.device, 0x1Fu);
  EXPECT_EQ(flaky.function, 7u);
  EXPECT_EQ(flaky.flags, static_cast<std::uint32_t>(OEM_ADAPTER_FLAG_NOT_SUPPORTED));
}

// With a buffer, count is the capacity on entry and the number of records filled on return. The
// test passes a capacity below, at zero and above the three adapters.
TEST_F(SimulatorTest, FillsNoMoreRecordsThanProvided) {
  std::vector<AdapterInfo> records(3);
  // The pattern makes each write visible: the third record must keep it, while unused firmware
  // entries of a filled record must lose it.
  std::memset(records.data(), 0xAB, sizeof(AdapterInfo) * records.size());
  std::int32_t count = 2;
  ASSERT_EQ(simulator_.GetAdapterInfo(records.data(), &count, fw_.U16().c_str()), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(std::u16string(records[1].name), u"Port B");
  EXPECT_EQ(records[1].firmware_count, 1u);
  EXPECT_EQ(records[1].firmware[1].type_name[0], 0) << "unused entries are cleared";
  const auto* untouched = reinterpret_cast<const unsigned char*>(&records[2]);
  for (std::size_t i = 0; i < sizeof(AdapterInfo); ++i) {
    ASSERT_EQ(untouched[i], 0xAB) << "byte " << i << " of the third record was written";
  }

  // Zero capacity with a buffer is not a count query: the result stays 0 and does not become 3.
  count = 0;
  ASSERT_EQ(simulator_.GetAdapterInfo(records.data(), &count, fw_.U16().c_str()), 0);
  EXPECT_EQ(count, 0);

  std::vector<AdapterInfo> more(10);
  // Spare capacity is fine, and count drops from 10 to the 3 adapters there are.
  count = 10;
  ASSERT_EQ(simulator_.GetAdapterInfo(more.data(), &count, fw_.U16().c_str()), 0);
  EXPECT_EQ(count, 3);
}

// Texts longer than their field are cut to leave room for the terminator, and the enumeration
// still succeeds.
TEST_F(SimulatorTest, TruncatesLongTextsInsideTheirFields) {
  std::string text = kDescription;
  text.replace(text.find("name: Port A"), 12, "name: " + std::string(3000, 'n'));
  // The first letter takes two bytes in UTF-8 but one UTF-16 unit, and the last character takes
  // two units. Cutting at 15 units would keep half of that pair, so the text must end after 14.
  text.replace(text.find("slot: 7"), 7,
               "slot: \xC3\xA9" + std::string(13, 's') + "\xF0\x9F\x98\x80");
  text.replace(text.find("mac: 02:00:00:00:00:01"), 22, "mac: " + std::string(40, 'm'));
  fw_.Write("adapters.txt", text);

  const std::vector<AdapterInfo> records = Enumerate();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(std::u16string(records[0].name), std::u16string(OEM_NAME_CHARS - 1, u'n'));
  // 1 + 13 units fit before the pair, which would not fit whole into the 16-unit field.
  EXPECT_EQ(std::u16string(records[0].slot_number), u"\u00e9" + std::u16string(13, u's'));
  EXPECT_EQ(std::u16string(records[0].mac_address), std::u16string(OEM_MAC_CHARS - 1, u'm'));
}

// All three images claim 9.0.0, or are gone, so an available version of 0.0.0 shows that the claim
// was not taken over. The adapters and their installed versions must still be listed.
TEST_F(SimulatorTest, UnusableImagesOfferNothingButDoNotFailTheEnumeration) {
  fw_.Remove("a-boot.img");
  std::string damaged = MakeImage("NVM", "9.0.0");
  // The payload comes last in an image, so flipping a bit of the last byte leaves the header
  // intact and only breaks the checksum.
  damaged.back() ^= 0x20;
  fw_.Write("a-nvm.img", damaged);
  fw_.Write("flaky.img", MakeImage("UEFI driver", "9.0.0"));

  const std::vector<AdapterInfo> records = Enumerate();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(VersionOf(records[0].firmware[0].available), "0.0.0");  // damaged
  EXPECT_EQ(VersionOf(records[0].firmware[1].available), "0.0.0");  // missing
  EXPECT_EQ(VersionOf(records[2].firmware[0].available), "0.0.0");  // other type
  EXPECT_EQ(VersionOf(records[0].firmware[0].installed), "2.0.0");
}

// A flash is kept in state.txt under the adapter address and firmware type, and the description
// stays as it was. An installed version in the state file takes the place of the one in the
// description.
TEST_F(SimulatorTest, AFlashIsRecordedAndSeenByTheNextProcess) {
  ASSERT_EQ(Flash("a-nvm.img", kPortA), 0) << Text(0);
  EXPECT_EQ(Installed(0, 0), "2.1.0");
  EXPECT_EQ(Installed(1, 0), "2.0.0") << "port B shares the image, not the flash";
  EXPECT_EQ(fw_.Read("adapters.txt"), kDescription);
  EXPECT_NE(fw_.Read("state.txt").find("0000:03:00.0 | NVM | 2.1.0"), std::string::npos);
  // The full listing also proves that no temporary file is left behind by the write.
  EXPECT_EQ(fw_.List(), (std::vector<std::string>{"a-boot.img", "a-nvm.img", "adapters.txt",
                                                  "flaky.img", "state.txt"}));

  // Now the same image is no longer newer, in this process and in a new one.
  EXPECT_EQ(Flash("a-nvm.img", kPortA), code::kImageNotNewer);
  // This instance did not do the flash, so it can refuse the image only by reading the recorded
  // 2.1.0.
  Simulator next;
  const std::u16string image = fw_.U16("a-nvm.img");
  EXPECT_EQ(next.Flash(image.c_str(), 0, 0, 3, 0, 0), code::kImageNotNewer);

  // A newer image dropped in is offered and written.
  fw_.Write("a-nvm.img", MakeImage("NVM", "2.2.0"));
  // The same simulator_ offered 2.1.0 for this file name before, so the image must be read again
  // at each enumeration.
  EXPECT_EQ(VersionOf(Enumerate()[0].firmware[0].available), "2.2.0");
  ASSERT_EQ(Flash("a-nvm.img", kPortA), 0) << Text(0);
  ASSERT_EQ(Flash("a-nvm.img", kPortB), 0) << Text(0);
  EXPECT_EQ(Installed(0, 0), "2.2.0");
  EXPECT_EQ(Installed(1, 0), "2.2.0");
}

TEST_F(SimulatorTest, OnlyForceWritesAnImageThatIsNotNewer) {
  // Versions compare number by number, and an equal one is not newer. The row with force 7 shows
  // that a value other than 1 forces as well.
  struct Case {
    const char* image;
    std::int32_t force;
    std::int32_t expected;
  };
  // Installed is 2.9.5: 2.10.0 is newer, which a comparison of texts would get wrong.
  const Case cases[] = {
      {"2.10.0", 0, code::kOk},
      {"2.9.6", 0, code::kOk},
      {"2.9.5", 0, code::kImageNotNewer},
      {"2.9.4", 0, code::kImageNotNewer},
      {"1.99.99", 0, code::kImageNotNewer},
      {"2.9.5", 1, code::kOk},
      {"0.0.1", 1, code::kOk},
      {"3.0.0", 1, code::kOk},
      {"2.9.5", 7, code::kOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.image) + " force " + std::to_string(c.force));
    // Each case gets its own folder, since a successful flash would change the installed version
    // for the cases after it.
    sim_test::TempFolder folder;
    std::string description = kDescription;
    // Replaces the first match, 11 characters long, which is Port A's line. Port B keeps 2.0.0.
    description.replace(description.find("NVM | 2.0.0"), 11, "NVM | 2.9.5");
    folder.Write("adapters.txt", description);
    folder.Write("a-nvm.img", MakeImage("NVM", c.image));
    Simulator simulator;
    const std::u16string image = folder.U16("a-nvm.img");
    EXPECT_EQ(simulator.Flash(image.c_str(), c.force, 0, 3, 0, 0), c.expected);
    // The state file appears only when the flash succeeds, so a refusal must leave nothing behind.
    EXPECT_EQ(folder.Exists("state.txt"), c.expected == code::kOk);
    if (c.expected == code::kImageNotNewer) {
      const std::string text = Utf8(simulator.TextForCode(c.expected));
      EXPECT_NE(text.find("Image not newer than installed firmware"), std::string::npos) << text;
      EXPECT_NE(text.find("holds version " + std::string(c.image)), std::string::npos) << text;
      EXPECT_NE(text.find("2.9.5 installed"), std::string::npos) << text;
    }
  }
}

// Force lifts only the version check, so each image must be refused with and without it. The
// images that are well formed claim 3.0.0, newer than the installed 2.0.0, to keep the version
// from being the reason.
TEST_F(SimulatorTest, RefusesImagesThatAreMissingDamagedOrOfAnotherType) {
  std::string damaged = MakeImage("NVM", "3.0.0");
  damaged.back() ^= 0x01;
  struct Case {
    const char* name;
    // The "damaged" and "other type" rows leave this empty because their content is built at run
    // time and chosen by the row's name below.
    const char* content;  // nullptr: the file is removed
    std::int32_t expected;
    const char* detail;
  };
  const Case cases[] = {
      {"missing", nullptr, code::kImageUnreadable, "a-nvm.img: "},
      {"damaged", "", code::kImageDamaged, "does not match its payload-sha256"},
      {"not an image", "plain text\n", code::kImageDamaged, "not a simulated firmware image"},
      {"other type", "", code::kImageWrongType,
       "is a \"Boot ROM\" image, not one for the NVM of adapter 0000:03:00.0 (Port A)"},
  };
  for (const Case& c : cases) {
    for (std::int32_t force : {0, 1}) {
      SCOPED_TRACE(std::string(c.name) + " force " + std::to_string(force));
      if (c.content == nullptr) {
        // Runs once per force value, so the second time the file is already gone. Remove accepts
        // that.
        fw_.Remove("a-nvm.img");
      } else if (std::string(c.name) == "damaged") {
        fw_.Write("a-nvm.img", damaged);
      } else if (std::string(c.name) == "other type") {
        fw_.Write("a-nvm.img", MakeImage("Boot ROM", "3.0.0"));
      } else {
        fw_.Write("a-nvm.img", c.content);
      }
      EXPECT_EQ(Flash("a-nvm.img", kPortA, force), c.expected);
      const std::string detail = Text(c.expected);
      // The text must hold the general wording of the code as well as the detail of this case.
      EXPECT_NE(detail.find(GenericText(c.expected)), std::string::npos) << detail;
      EXPECT_NE(detail.find(c.detail), std::string::npos) << detail;
      EXPECT_FALSE(fw_.Exists("state.txt"));
    }
  }
}

TEST_F(SimulatorTest, IdentifiesTheAdapterByAddressAndTheFirmwareByFileName) {
  EXPECT_EQ(Flash("a-nvm.img", Address{0, 4, 0, 0}), code::kUnknownAddress);
  EXPECT_NE(Text(code::kUnknownAddress).find("no adapter at 0000:04:00.0"), std::string::npos)
      << Text(code::kUnknownAddress);
  // A negative part must end as an unknown address, not wrap round or be taken for zero.
  EXPECT_EQ(Flash("a-nvm.img", Address{-1, 3, 0, 0}), code::kUnknownAddress);
  EXPECT_EQ(Flash("a-nvm.img", Address{0, 3, 0, -1}), code::kUnknownAddress);

  // A valid and newer image of the right type, so the only reason left to refuse it is that the
  // description does not list its file name.
  fw_.Write("other.img", MakeImage("NVM", "9.0.0"));
  EXPECT_EQ(Flash("other.img", kPortA), code::kImageNotOfAdapter);
  const std::string detail = Text(code::kImageNotOfAdapter);
  EXPECT_NE(detail.find("\"other.img\" is not listed for adapter 0000:03:00.0 (Port A)"),
            std::string::npos)
      << detail;
  EXPECT_NE(detail.find("its images are a-nvm.img, a-boot.img"), std::string::npos) << detail;
  // The file is listed, but for Port A only: the list of the addressed adapter counts.
  EXPECT_EQ(Flash("a-boot.img", kPortB), code::kImageNotOfAdapter);

  // File names match without regard to case; whether the file opens is the file system's
  // business.
  fw_.Write("a-boot.img", MakeImage("Boot ROM", "1.0.1"));
  // Asks the file system itself, as the answer depends on the volume and not just on the platform.
  // Where case matters, the name still matches the list, but opening the file fails with
  // kImageUnreadable.
  const bool case_blind = std::filesystem::exists(fw_.At("A-BOOT.IMG"));
  EXPECT_EQ(Flash("A-BOOT.IMG", kPortA), case_blind ? code::kOk : code::kImageUnreadable)
      << Text(code::kImageUnreadable);
}

TEST_F(SimulatorTest, TheFailMarkerFailsEveryFlashOfItsAdapter) {
  for (std::int32_t force : {0, 1}) {
    EXPECT_EQ(Flash("flaky.img", kFlaky, force), 77);
  }
  // This image is neither listed nor present, yet the result is 77, so the marker takes effect
  // before the image is looked at.
  EXPECT_EQ(Flash("no-such.img", kFlaky), 77);
  const std::string detail = Text(77);
  EXPECT_NE(detail.find("Simulated flash failure (code 77)"), std::string::npos) << detail;
  // The description spells the device "1f". Messages print the address in their own form, with
  // capitals.
  EXPECT_NE(detail.find("adapter 0001:10:1F.7 (Flaky)"), std::string::npos) << detail;
  EXPECT_NE(detail.find("adapters.txt line " + std::to_string(kFailLine)), std::string::npos)
      << detail;
  EXPECT_FALSE(fw_.Exists("state.txt"));
  EXPECT_EQ(Flash("a-nvm.img", kPortA), 0) << "other adapters are not affected";
}

TEST_F(SimulatorTest, WaitsTheConfiguredFlashDelay) {
  // The edit comes before the first call that reads the folder, so the flash works with 300 ms.
  EditDescription("flash-delay-ms: 0\n", "flash-delay-ms: 300\n");
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(Flash("a-nvm.img", kPortA), 0) << Text(0);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // Allows 10 ms for timer rounding. There is no upper limit, so a slow machine cannot fail the
  // test.
  EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count(), 290);
}

TEST_F(SimulatorTest, TextsForEveryCode) {
  EXPECT_EQ(Text(13), "An entry point of the vendor library is not available");
  EXPECT_EQ(Text(14), "Not enough memory for the adapter records");
  // No flash has failed yet, so 77 is just a number without a text. After a failure on Flaky the
  // same code has a detail.
  EXPECT_EQ(Text(77), "Unknown result code 77");
  EXPECT_EQ(Text(-5), "Unknown result code -5");
  EXPECT_EQ(Text(0), "The operation completed successfully");
  // Callers get a text for each code in this range, known or not, and never null.
  for (std::int32_t code = -1; code <= 100; ++code) {
    ASSERT_NE(simulator_.TextForCode(code), nullptr);
  }

  // The detail belongs to the last failure only.
  EXPECT_EQ(Flash("a-nvm.img", Address{0, 9, 0, 0}), code::kUnknownAddress);
  EXPECT_NE(Text(code::kUnknownAddress).find("0000:09:00.0"), std::string::npos);
  // Port A's Boot ROM image equals the installed 1.0.0, which gives a second failure with a
  // different code. It replaces the stored detail, so the earlier code falls back to its general
  // text.
  EXPECT_EQ(Flash("a-boot.img", kPortA), code::kImageNotNewer);
  EXPECT_EQ(Text(code::kUnknownAddress), GenericText(code::kUnknownAddress));
  EXPECT_NE(Text(code::kImageNotNewer), GenericText(code::kImageNotNewer));
  // Reset drops the stored detail, even for the code that failed last.
  simulator_.Reset();
  EXPECT_EQ(Text(code::kImageNotNewer), GenericText(code::kImageNotNewer));
}

TEST_F(SimulatorTest, RefusesMissingArguments) {
  // A valid count, so that the folder argument alone is at fault in the calls that pass it.
  std::int32_t count = 3;
  AdapterInfo record;
  const std::u16string dir = fw_.U16();
  EXPECT_EQ(simulator_.GetAdapterInfo(nullptr, nullptr, dir.c_str()), code::kBadArgument);
  EXPECT_EQ(simulator_.GetAdapterInfo(nullptr, &count, nullptr), code::kBadArgument);
  EXPECT_EQ(simulator_.GetAdapterInfo(nullptr, &count, u""), code::kBadArgument);
  // A negative count is refused only together with a buffer, where it would be a capacity. With a
  // null buffer the same -1 is an accepted count query.
  count = -1;
  EXPECT_EQ(simulator_.GetAdapterInfo(&record, &count, dir.c_str()), code::kBadArgument);
  EXPECT_EQ(simulator_.Flash(nullptr, 0, 0, 3, 0, 0), code::kBadArgument);
  EXPECT_EQ(simulator_.Flash(u"", 0, 0, 3, 0, 0), code::kBadArgument);
  EXPECT_EQ(simulator_.Discover(nullptr, dir.c_str()), code::kBadArgument);
  EXPECT_EQ(simulator_.Discover(fw_.U16("r.xml").c_str(), nullptr), code::kBadArgument);
  // The tool reads only 0, 1 and 2 from a flash directed by a report.
  EXPECT_EQ(simulator_.FlashFromReport(nullptr, dir.c_str()), code::kReportInvalid);
  EXPECT_EQ(simulator_.FlashFromReport(fw_.U16("r.xml").c_str(), nullptr), code::kReportInvalid);
}

}  // namespace
}  // namespace sim
