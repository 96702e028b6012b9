// The library as the tool drives it, against a temporary firmware folder.
#include "sim/simulator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "sim/report.h"
#include "sim/sim_os.h"
#include "sim/tests/support.h"
#include "sim/text.h"

namespace sim {
namespace {

using sim_test::make_image;
using sim_test::utf8;

// Port A and port B share one NVM image; "Flaky" fails every flash with code 77.
const char kDescription[] =
    "flash-delay-ms: 0\n"
    "[adapter]\n"
    "name: Port A\n"
    "location: PCI bus 3, device 0, function 0\n"
    "pci-id: 1234 5678 9ABC DEF0\n"
    "address: 0000:03:00.0\n"
    "slot: 7\n"
    "mac: 02:00:00:00:00:01\n"
    "firmware: NVM | 2.0.0 | a-nvm.img\n"
    "firmware: Boot ROM | 1.0.0 | a-boot.img\n"
    "[adapter]\n"
    "name: Port B\n"
    "pci-id: 1234 5678 9ABC DEF0\n"
    "address: 0000:03:00.1\n"
    "firmware: NVM | 2.0.0 | a-nvm.img\n"
    "[adapter]\n"
    "name: Flaky\n"
    "pci-id: 1234 0001 1234 0001\n"
    "address: 0001:10:1f.7\n"
    "flags: not-supported\n"
    "fail: 77\n"
    "firmware: NVM | 1.0.0 | flaky.img\n";
const int kFailLine = 21;

struct Address {
  std::int32_t segment, bus, device, function;
};
constexpr Address kPortA = {0, 3, 0, 0};
constexpr Address kPortB = {0, 3, 0, 1};
constexpr Address kFlaky = {1, 0x10, 0x1F, 7};

class SimulatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fw_.write("adapters.txt", kDescription);
    fw_.write("a-nvm.img", make_image("NVM", "2.1.0"));
    fw_.write("a-boot.img", make_image("Boot ROM", "1.0.0"));
    fw_.write("flaky.img", make_image("NVM", "2.0.0"));
  }

  std::vector<AdapterInfo> enumerate(Simulator* simulator = nullptr) {
    Simulator& s = simulator != nullptr ? *simulator : simulator_;
    std::int32_t count = -1;
    EXPECT_EQ(s.get_adapter_info(nullptr, &count, fw_.u16().c_str()), 0) << text(0);
    std::vector<AdapterInfo> records(count > 0 ? static_cast<std::size_t>(count) : 0);
    if (count > 0) {
      EXPECT_EQ(s.get_adapter_info(records.data(), &count, fw_.u16().c_str()), 0) << text(0);
      records.resize(static_cast<std::size_t>(count));
    }
    return records;
  }

  std::int32_t flash(const std::string& image, Address at, std::int32_t force = 0) {
    const std::u16string path = fw_.u16(image);
    return simulator_.flash(path.c_str(), force, at.segment, at.bus, at.device, at.function);
  }

  std::int32_t discover(const std::string& report = "report.xml") {
    return simulator_.discover(fw_.u16(report).c_str(), fw_.u16().c_str());
  }

  std::int32_t flash_from_report(const std::string& report = "report.xml") {
    return simulator_.flash_from_report(fw_.u16(report).c_str(), fw_.u16().c_str());
  }

  std::string text(std::int32_t code) { return utf8(simulator_.text_for_code(code)); }

  // Installed version of one firmware as a new process would see it.
  std::string installed(std::size_t adapter, std::size_t firmware) {
    Simulator fresh;
    const std::vector<AdapterInfo> records = enumerate(&fresh);
    if (adapter >= records.size() || firmware >= records[adapter].firmware_count) {
      ADD_FAILURE() << "no firmware " << firmware << " on adapter " << adapter;
      return "";
    }
    const FirmwareVersion& v = records[adapter].firmware[firmware].installed;
    return to_string(Version{v.major, v.minor, v.build});
  }

  // Replaces one line of the description; the text must occur exactly once.
  void edit_description(const std::string& from, const std::string& to) {
    std::string text = kDescription;
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    fw_.write("adapters.txt", text);
  }

  sim_test::TempFolder fw_;
  Simulator simulator_;
};

std::string version_of(const FirmwareVersion& v) {
  return to_string(Version{v.major, v.minor, v.build});
}

TEST_F(SimulatorTest, CountQueryThenFullRecords) {
  std::int32_t count = -1;
  ASSERT_EQ(simulator_.get_adapter_info(nullptr, &count, fw_.u16().c_str()), 0);
  EXPECT_EQ(count, 3);

  const std::vector<AdapterInfo> records = enumerate();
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
  EXPECT_EQ(a.flags, 0u);
  ASSERT_EQ(a.firmware_count, 2u);
  EXPECT_EQ(std::u16string(a.firmware[0].type_name), u"NVM");
  EXPECT_EQ(std::u16string(a.firmware[0].file_name), u"a-nvm.img");
  EXPECT_EQ(version_of(a.firmware[0].installed), "2.0.0");
  EXPECT_EQ(version_of(a.firmware[0].available), "2.1.0");
  EXPECT_EQ(std::u16string(a.firmware[1].type_name), u"Boot ROM");
  EXPECT_EQ(version_of(a.firmware[1].available), "1.0.0");

  const AdapterInfo& flaky = records[2];
  EXPECT_EQ(flaky.segment, 1u);
  EXPECT_EQ(flaky.bus, 0x10u);
  EXPECT_EQ(flaky.device, 0x1Fu);
  EXPECT_EQ(flaky.function, 7u);
  EXPECT_EQ(flaky.flags, static_cast<std::uint32_t>(OEM_ADAPTER_FLAG_NOT_SUPPORTED));
}

TEST_F(SimulatorTest, FillsNoMoreRecordsThanProvided) {
  std::vector<AdapterInfo> records(3);
  std::memset(records.data(), 0xAB, sizeof(AdapterInfo) * records.size());
  std::int32_t count = 2;
  ASSERT_EQ(simulator_.get_adapter_info(records.data(), &count, fw_.u16().c_str()), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(std::u16string(records[1].name), u"Port B");
  EXPECT_EQ(records[1].firmware_count, 1u);
  EXPECT_EQ(records[1].firmware[1].type_name[0], 0) << "unused entries are cleared";
  const auto* untouched = reinterpret_cast<const unsigned char*>(&records[2]);
  for (std::size_t i = 0; i < sizeof(AdapterInfo); ++i) {
    ASSERT_EQ(untouched[i], 0xAB) << "byte " << i << " of the third record was written";
  }

  count = 0;
  ASSERT_EQ(simulator_.get_adapter_info(records.data(), &count, fw_.u16().c_str()), 0);
  EXPECT_EQ(count, 0);

  std::vector<AdapterInfo> more(10);
  count = 10;
  ASSERT_EQ(simulator_.get_adapter_info(more.data(), &count, fw_.u16().c_str()), 0);
  EXPECT_EQ(count, 3);
}

TEST_F(SimulatorTest, TruncatesLongTextsInsideTheirFields) {
  std::string text = kDescription;
  text.replace(text.find("name: Port A"), 12, "name: " + std::string(3000, 'n'));
  text.replace(text.find("slot: 7"), 7,
               "slot: \xC3\xA9" + std::string(13, 's') + "\xF0\x9F\x98\x80");
  text.replace(text.find("mac: 02:00:00:00:00:01"), 22, "mac: " + std::string(40, 'm'));
  fw_.write("adapters.txt", text);

  const std::vector<AdapterInfo> records = enumerate();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(std::u16string(records[0].name), std::u16string(OEM_NAME_CHARS - 1, u'n'));
  // 1 + 13 units fit before the pair, which would not fit whole into the 16-unit field.
  EXPECT_EQ(std::u16string(records[0].slot_number), u"\u00e9" + std::u16string(13, u's'));
  EXPECT_EQ(std::u16string(records[0].mac_address), std::u16string(OEM_MAC_CHARS - 1, u'm'));
}

TEST_F(SimulatorTest, UnusableImagesOfferNothingButDoNotFailTheEnumeration) {
  fw_.remove("a-boot.img");
  std::string damaged = make_image("NVM", "9.0.0");
  damaged.back() ^= 0x20;
  fw_.write("a-nvm.img", damaged);
  fw_.write("flaky.img", make_image("UEFI driver", "9.0.0"));

  const std::vector<AdapterInfo> records = enumerate();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(version_of(records[0].firmware[0].available), "0.0.0");  // damaged
  EXPECT_EQ(version_of(records[0].firmware[1].available), "0.0.0");  // missing
  EXPECT_EQ(version_of(records[2].firmware[0].available), "0.0.0");  // other type
  EXPECT_EQ(version_of(records[0].firmware[0].installed), "2.0.0");
}

TEST_F(SimulatorTest, AFlashIsRecordedAndSeenByTheNextProcess) {
  ASSERT_EQ(flash("a-nvm.img", kPortA), 0) << text(0);
  EXPECT_EQ(installed(0, 0), "2.1.0");
  EXPECT_EQ(installed(1, 0), "2.0.0") << "port B shares the image, not the flash";
  EXPECT_EQ(fw_.read("adapters.txt"), kDescription);
  EXPECT_NE(fw_.read("state.txt").find("0000:03:00.0 | NVM | 2.1.0"), std::string::npos);
  EXPECT_EQ(fw_.list(), (std::vector<std::string>{"a-boot.img", "a-nvm.img", "adapters.txt",
                                                  "flaky.img", "state.txt"}));

  // Now the same image is no longer newer, in this process and in a new one.
  EXPECT_EQ(flash("a-nvm.img", kPortA), code::kImageNotNewer);
  Simulator next;
  const std::u16string image = fw_.u16("a-nvm.img");
  EXPECT_EQ(next.flash(image.c_str(), 0, 0, 3, 0, 0), code::kImageNotNewer);

  // A newer image dropped in is offered and written.
  fw_.write("a-nvm.img", make_image("NVM", "2.2.0"));
  EXPECT_EQ(version_of(enumerate()[0].firmware[0].available), "2.2.0");
  ASSERT_EQ(flash("a-nvm.img", kPortA), 0) << text(0);
  ASSERT_EQ(flash("a-nvm.img", kPortB), 0) << text(0);
  EXPECT_EQ(installed(0, 0), "2.2.0");
  EXPECT_EQ(installed(1, 0), "2.2.0");
}

TEST_F(SimulatorTest, OnlyForceWritesAnImageThatIsNotNewer) {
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
    sim_test::TempFolder folder;
    std::string description = kDescription;
    description.replace(description.find("NVM | 2.0.0"), 11, "NVM | 2.9.5");
    folder.write("adapters.txt", description);
    folder.write("a-nvm.img", make_image("NVM", c.image));
    Simulator simulator;
    const std::u16string image = folder.u16("a-nvm.img");
    EXPECT_EQ(simulator.flash(image.c_str(), c.force, 0, 3, 0, 0), c.expected);
    EXPECT_EQ(folder.exists("state.txt"), c.expected == code::kOk);
    if (c.expected == code::kImageNotNewer) {
      const std::string text = utf8(simulator.text_for_code(c.expected));
      EXPECT_NE(text.find("Image not newer than installed firmware"), std::string::npos) << text;
      EXPECT_NE(text.find("holds version " + std::string(c.image)), std::string::npos) << text;
      EXPECT_NE(text.find("2.9.5 installed"), std::string::npos) << text;
    }
  }
}

TEST_F(SimulatorTest, RefusesImagesThatAreMissingDamagedOrOfAnotherType) {
  std::string damaged = make_image("NVM", "3.0.0");
  damaged.back() ^= 0x01;
  struct Case {
    const char* name;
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
        fw_.remove("a-nvm.img");
      } else if (std::string(c.name) == "damaged") {
        fw_.write("a-nvm.img", damaged);
      } else if (std::string(c.name) == "other type") {
        fw_.write("a-nvm.img", make_image("Boot ROM", "3.0.0"));
      } else {
        fw_.write("a-nvm.img", c.content);
      }
      EXPECT_EQ(flash("a-nvm.img", kPortA, force), c.expected);
      const std::string detail = text(c.expected);
      EXPECT_NE(detail.find(generic_text(c.expected)), std::string::npos) << detail;
      EXPECT_NE(detail.find(c.detail), std::string::npos) << detail;
      EXPECT_FALSE(fw_.exists("state.txt"));
    }
  }
}

TEST_F(SimulatorTest, IdentifiesTheAdapterByAddressAndTheFirmwareByFileName) {
  EXPECT_EQ(flash("a-nvm.img", Address{0, 4, 0, 0}), code::kUnknownAddress);
  EXPECT_NE(text(code::kUnknownAddress).find("no adapter at 0000:04:00.0"), std::string::npos)
      << text(code::kUnknownAddress);
  EXPECT_EQ(flash("a-nvm.img", Address{-1, 3, 0, 0}), code::kUnknownAddress);
  EXPECT_EQ(flash("a-nvm.img", Address{0, 3, 0, -1}), code::kUnknownAddress);

  fw_.write("other.img", make_image("NVM", "9.0.0"));
  EXPECT_EQ(flash("other.img", kPortA), code::kImageNotOfAdapter);
  const std::string detail = text(code::kImageNotOfAdapter);
  EXPECT_NE(detail.find("\"other.img\" is not listed for adapter 0000:03:00.0 (Port A)"),
            std::string::npos)
      << detail;
  EXPECT_NE(detail.find("its images are a-nvm.img, a-boot.img"), std::string::npos) << detail;
  EXPECT_EQ(flash("a-boot.img", kPortB), code::kImageNotOfAdapter);

  // File names match without regard to case; whether the file opens is the file system's
  // business.
  fw_.write("a-boot.img", make_image("Boot ROM", "1.0.1"));
  const bool case_blind = std::filesystem::exists(fw_.at("A-BOOT.IMG"));
  EXPECT_EQ(flash("A-BOOT.IMG", kPortA), case_blind ? code::kOk : code::kImageUnreadable)
      << text(code::kImageUnreadable);
}

TEST_F(SimulatorTest, TheFailMarkerFailsEveryFlashOfItsAdapter) {
  for (std::int32_t force : {0, 1}) {
    EXPECT_EQ(flash("flaky.img", kFlaky, force), 77);
  }
  EXPECT_EQ(flash("no-such.img", kFlaky), 77);
  const std::string detail = text(77);
  EXPECT_NE(detail.find("Simulated flash failure (code 77)"), std::string::npos) << detail;
  EXPECT_NE(detail.find("adapter 0001:10:1F.7 (Flaky)"), std::string::npos) << detail;
  EXPECT_NE(detail.find("adapters.txt line " + std::to_string(kFailLine)), std::string::npos)
      << detail;
  EXPECT_FALSE(fw_.exists("state.txt"));
  EXPECT_EQ(flash("a-nvm.img", kPortA), 0) << "other adapters are not affected";
}

TEST_F(SimulatorTest, WaitsTheConfiguredFlashDelay) {
  edit_description("flash-delay-ms: 0\n", "flash-delay-ms: 300\n");
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(flash("a-nvm.img", kPortA), 0) << text(0);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count(), 290);
}

TEST_F(SimulatorTest, BadFilesInTheFolderGiveTheirOwnCodeAndName) {
  std::int32_t count = 0;
  const std::u16string dir = fw_.u16();

  edit_description("slot: 7\n", "slot: 7\nspeed: 10G\n");
  EXPECT_EQ(simulator_.get_adapter_info(nullptr, &count, dir.c_str()), code::kDescriptionMalformed);
  std::string detail = text(code::kDescriptionMalformed);
  EXPECT_NE(detail.find(sim::to_utf8(fw_.u16("adapters.txt")) + " line 8: unknown key \"speed\""),
            std::string::npos)
      << detail;
  EXPECT_EQ(flash("a-nvm.img", kPortA), code::kDescriptionMalformed);

  fw_.remove("adapters.txt");
  EXPECT_EQ(simulator_.get_adapter_info(nullptr, &count, dir.c_str()),
            code::kDescriptionUnreadable);
  EXPECT_NE(text(code::kDescriptionUnreadable).find("adapters.txt"), std::string::npos);

  fw_.write("adapters.txt", kDescription);
  fw_.write("state.txt", "0000:03:00.0 | NVM\n");
  EXPECT_EQ(simulator_.get_adapter_info(nullptr, &count, dir.c_str()), code::kStateMalformed);
  detail = text(code::kStateMalformed);
  EXPECT_NE(detail.find("state.txt line 1"), std::string::npos) << detail;

  fw_.remove("state.txt");
  std::filesystem::create_directory(fw_.at("state.txt"));
  EXPECT_EQ(simulator_.get_adapter_info(nullptr, &count, dir.c_str()), code::kStateUnreadable);
  EXPECT_EQ(count, 0) << "a failed call leaves the count alone";
}

#if !defined(_WIN32)
TEST_F(SimulatorTest, FifosInTheFolderAreRefusedWithoutWaiting) {
  ASSERT_EQ(discover(), 0) << text(0);
  struct Case {
    const char* file;
    std::int32_t code;
    std::function<std::int32_t()> call;
  };
  const Case cases[] = {
      {"adapters.txt", code::kDescriptionUnreadable, [this] { return flash("a-nvm.img", kPortA); }},
      {"state.txt", code::kStateUnreadable, [this] { return flash("a-nvm.img", kPortA); }},
      {"a-nvm.img", code::kImageUnreadable, [this] { return flash("a-nvm.img", kPortA); }},
      {"report.xml", code::kReportInvalid, [this] { return flash_from_report(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string saved = fw_.exists(c.file) ? fw_.read(c.file) : std::string();
    {
      sim_test::UnwrittenFifo fifo(fw_.at(c.file));
      EXPECT_EQ(c.call(), c.code);
      EXPECT_NE(text(c.code).find(to_utf8(fw_.u16(c.file)) + ": it is not a regular file"),
                std::string::npos)
          << text(c.code);
      EXPECT_FALSE(fifo.rescued()) << "the library waited on the FIFO";
    }
    if (!saved.empty()) {
      fw_.write(c.file, saved);
    }
  }
  EXPECT_FALSE(fw_.exists("state.txt")) << "nothing was flashed";

  // An image that is a FIFO is listed as unusable, and the others as usual.
  sim_test::UnwrittenFifo fifo(fw_.at("a-boot.img"));
  const std::vector<AdapterInfo> records = enumerate();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(version_of(records[0].firmware[0].available), "2.1.0");
  EXPECT_EQ(version_of(records[0].firmware[1].available), "0.0.0");
  EXPECT_FALSE(fifo.rescued());
}
#endif

TEST_F(SimulatorTest, AStateFileThatCannotBeWrittenFailsTheFlashAndKeepsTheOldState) {
  ASSERT_EQ(flash("a-boot.img", kPortA, 1), 0) << text(0);
  const std::string before = fw_.read("state.txt");
  // A folder at every name the temporary file would get: it cannot be created.
  sim_test::ScriptedTemporaryNames names({0x00});
  const std::filesystem::path blocker = fw_.at(sim_test::temporary_name("state.txt", 0x00));
  ASSERT_TRUE(std::filesystem::create_directory(blocker));

  EXPECT_EQ(flash("a-nvm.img", kPortA), code::kStateWriteFailed);
  const std::string detail = text(code::kStateWriteFailed);
  EXPECT_NE(detail.find(sim::to_utf8(fw_.u16("state.txt")) + ": cannot create the temporary file"),
            std::string::npos)
      << detail;
  EXPECT_EQ(fw_.read("state.txt"), before);
  EXPECT_EQ(installed(0, 0), "2.0.0");
  std::filesystem::remove(blocker);
  EXPECT_EQ(fw_.list(), (std::vector<std::string>{"a-boot.img", "a-nvm.img", "adapters.txt",
                                                  "flaky.img", "state.txt"}));
}

TEST_F(SimulatorTest, TextsForEveryCode) {
  EXPECT_EQ(text(13), "An entry point of the vendor library is not available");
  EXPECT_EQ(text(14), "Not enough memory for the adapter records");
  EXPECT_EQ(text(77), "Unknown result code 77");
  EXPECT_EQ(text(-5), "Unknown result code -5");
  EXPECT_EQ(text(0), "The operation completed successfully");
  for (std::int32_t code = -1; code <= 100; ++code) {
    ASSERT_NE(simulator_.text_for_code(code), nullptr);
  }

  // The detail belongs to the last failure only.
  EXPECT_EQ(flash("a-nvm.img", Address{0, 9, 0, 0}), code::kUnknownAddress);
  EXPECT_NE(text(code::kUnknownAddress).find("0000:09:00.0"), std::string::npos);
  EXPECT_EQ(flash("a-boot.img", kPortA), code::kImageNotNewer);
  EXPECT_EQ(text(code::kUnknownAddress), generic_text(code::kUnknownAddress));
  EXPECT_NE(text(code::kImageNotNewer), generic_text(code::kImageNotNewer));
  simulator_.reset();
  EXPECT_EQ(text(code::kImageNotNewer), generic_text(code::kImageNotNewer));
}

TEST_F(SimulatorTest, RefusesMissingArguments) {
  std::int32_t count = 3;
  AdapterInfo record;
  const std::u16string dir = fw_.u16();
  EXPECT_EQ(simulator_.get_adapter_info(nullptr, nullptr, dir.c_str()), code::kBadArgument);
  EXPECT_EQ(simulator_.get_adapter_info(nullptr, &count, nullptr), code::kBadArgument);
  EXPECT_EQ(simulator_.get_adapter_info(nullptr, &count, u""), code::kBadArgument);
  count = -1;
  EXPECT_EQ(simulator_.get_adapter_info(&record, &count, dir.c_str()), code::kBadArgument);
  EXPECT_EQ(simulator_.flash(nullptr, 0, 0, 3, 0, 0), code::kBadArgument);
  EXPECT_EQ(simulator_.flash(u"", 0, 0, 3, 0, 0), code::kBadArgument);
  EXPECT_EQ(simulator_.discover(nullptr, dir.c_str()), code::kBadArgument);
  EXPECT_EQ(simulator_.discover(fw_.u16("r.xml").c_str(), nullptr), code::kBadArgument);
  // The tool reads only 0, 1 and 2 from a flash directed by a report.
  EXPECT_EQ(simulator_.flash_from_report(nullptr, dir.c_str()), code::kReportInvalid);
  EXPECT_EQ(simulator_.flash_from_report(fw_.u16("r.xml").c_str(), nullptr), code::kReportInvalid);
}

// --- discovery report and flashing from it ----------------------------------------------

class ReportFlowTest : public SimulatorTest {
 protected:
  std::vector<ReportAdapter> read_back(const std::string& report = "report.xml") {
    std::vector<ReportAdapter> adapters;
    const Status status = read_report(fw_.read(report), report, &adapters);
    EXPECT_TRUE(status.ok()) << status.detail;
    return adapters;
  }

  // Sets update= on the firmware element with this image of the adapter at this address.
  void choose(const std::string& address, const std::string& image, bool update) {
    std::string xml = fw_.read("report.xml");
    const std::size_t adapter = xml.find("address=\"" + address + "\"");
    ASSERT_NE(adapter, std::string::npos) << address;
    const std::size_t element = xml.find("image=\"" + image + "\"", adapter);
    ASSERT_NE(element, std::string::npos) << image;
    const std::size_t value = xml.find("update=\"", element) + 8;
    const std::size_t end = xml.find('"', value);
    xml.replace(value, end - value, update ? "yes" : "no");
    fw_.write("report.xml", xml);
  }
};

TEST_F(ReportFlowTest, TheReportDescribesEveryAdapterAndRecommendsNewerImages) {
  fw_.remove("a-boot.img");
  ASSERT_EQ(discover(), 0) << text(0);
  const std::vector<ReportAdapter> adapters = read_back();
  ASSERT_EQ(adapters.size(), 3u);
  EXPECT_EQ(adapters[0].name, "Port A");
  EXPECT_EQ(adapters[0].mac, "02:00:00:00:00:01");
  EXPECT_EQ(to_string(adapters[2].address), "0001:10:1F.7");
  EXPECT_EQ(to_string(adapters[2].pci_ids, ':'), "1234:0001:1234:0001");

  struct Expected {
    std::size_t adapter, firmware;
    const char* installed;
    const char* available;
    const char* status;
    bool update;
  };
  const Expected expected[] = {
      {0, 0, "2.0.0", "2.1.0", "ok", true},
      {0, 1, "1.0.0", "0.0.0", "missing", false},
      {1, 0, "2.0.0", "2.1.0", "ok", true},
      {2, 0, "1.0.0", "2.0.0", "ok", false},  // newer, but the adapter is not supported
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(std::to_string(e.adapter) + "/" + std::to_string(e.firmware));
    const ReportFirmware& firmware = adapters[e.adapter].firmware[e.firmware];
    EXPECT_EQ(to_string(firmware.installed), e.installed);
    EXPECT_EQ(to_string(firmware.available), e.available);
    EXPECT_EQ(firmware.image_status, e.status);
    EXPECT_EQ(firmware.update, e.update);
  }
}

TEST_F(ReportFlowTest, EscapesWhatTheDescriptionHolds) {
  edit_description("name: Port A\n", "name: R&D <lab> \"A\" 'x' \xC3\xA9\n");
  ASSERT_EQ(discover(), 0) << text(0);
  EXPECT_NE(fw_.read("report.xml").find("R&amp;D &lt;lab&gt; &quot;A&quot; &apos;x&apos;"),
            std::string::npos);
  EXPECT_EQ(read_back()[0].name, "R&D <lab> \"A\" 'x' \xC3\xA9");
  EXPECT_EQ(flash_from_report(), 0) << text(0);
}

TEST_F(ReportFlowTest, FlashesWhatTheReportSelectsAndNothingElse) {
  ASSERT_EQ(discover(), 0) << text(0);
  choose("0000:03:00.1", "a-nvm.img", false);
  ASSERT_EQ(flash_from_report(), 0) << text(0);
  EXPECT_EQ(installed(0, 0), "2.1.0");
  EXPECT_EQ(installed(1, 0), "2.0.0");

  // Rediscovered, nothing is left to recommend on port A; the state file is the truth.
  ASSERT_EQ(discover("again.xml"), 0) << text(0);
  const std::vector<ReportAdapter> again = read_back("again.xml");
  EXPECT_EQ(to_string(again[0].firmware[0].installed), "2.1.0");
  EXPECT_FALSE(again[0].firmware[0].update);
  EXPECT_TRUE(again[1].firmware[0].update);

  // A selection that is no longer newer fails like any flash without force.
  ASSERT_EQ(flash_from_report(), code::kReportFlashFailed);
  const std::string detail = text(code::kReportFlashFailed);
  EXPECT_NE(detail.find("1 of 1 failed"), std::string::npos) << detail;
  EXPECT_NE(detail.find("Image not newer than installed firmware"), std::string::npos) << detail;
}

TEST_F(ReportFlowTest, NothingSelectedIsASuccessThatWritesNothing) {
  ASSERT_EQ(discover(), 0) << text(0);
  choose("0000:03:00.0", "a-nvm.img", false);
  choose("0000:03:00.1", "a-nvm.img", false);
  EXPECT_EQ(flash_from_report(), 0) << text(0);
  EXPECT_FALSE(fw_.exists("state.txt"));
}

TEST_F(ReportFlowTest, AFailedFlashDoesNotStopTheOthers) {
  ASSERT_EQ(discover(), 0) << text(0);
  choose("0001:10:1F.7", "flaky.img", true);
  EXPECT_EQ(flash_from_report(), code::kReportFlashFailed);
  const std::string detail = text(code::kReportFlashFailed);
  EXPECT_NE(detail.find("One or more flashes directed by the discovery report failed"),
            std::string::npos)
      << detail;
  EXPECT_NE(detail.find("1 of 3 failed"), std::string::npos) << detail;
  EXPECT_NE(detail.find("report.xml line "), std::string::npos) << detail;
  EXPECT_NE(detail.find("Simulated flash failure (code 77)"), std::string::npos) << detail;
  EXPECT_EQ(installed(0, 0), "2.1.0");
  EXPECT_EQ(installed(1, 0), "2.1.0");
}

TEST_F(ReportFlowTest, AReportThatDoesNotFitFlashesNothing) {
  struct Case {
    const char* name;
    std::string from, to;  // edit of the written report
    const char* detail;
  };
  const Case cases[] = {
      {"truncated", "</discovery-report>", "", "is never closed"},
      {"unknown adapter", "address=\"0000:03:00.1\"", "address=\"0000:04:00.1\"",
       "no adapter at 0000:04:00.1"},
      {"other pci ids", "pci-id=\"1234:5678:9ABC:DEF0\" name=\"Port B\"",
       "pci-id=\"1234:5678:9ABC:DEF1\" name=\"Port B\"",
       "has PCI ids 1234:5678:9ABC:DEF0, not 1234:5678:9ABC:DEF1"},
      {"unknown firmware type", "type=\"Boot ROM\"", "type=\"Option ROM\"",
       "has no firmware type \"Option ROM\""},
      {"image of another firmware", "image=\"a-boot.img\"", "image=\"a-nvm.img\"",
       "image of adapter 0000:03:00.0 (Port A) is \"a-boot.img\", not \"a-nvm.img\""},
      {"bad update value", "image-status=\"ok\" update=\"yes\"",
       "image-status=\"ok\" update=\"YES\"", "update must be \"yes\" or \"no\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(discover(), 0) << text(0);
    std::string xml = fw_.read("report.xml");
    const std::size_t at = xml.find(c.from);
    ASSERT_NE(at, std::string::npos);
    xml.replace(at, c.from.size(), c.to);
    fw_.write("report.xml", xml);
    EXPECT_EQ(flash_from_report(), code::kReportInvalid);
    const std::string detail = text(code::kReportInvalid);
    EXPECT_NE(detail.find(sim::to_utf8(fw_.u16("report.xml")) + " line "), std::string::npos)
        << detail;
    EXPECT_NE(detail.find(c.detail), std::string::npos) << detail;
    EXPECT_FALSE(fw_.exists("state.txt"));
  }
}

TEST_F(ReportFlowTest, ASelectedImageThatIsGoneFlashesNothing) {
  ASSERT_EQ(discover(), 0) << text(0);
  fw_.write("a-boot.img", make_image("Boot ROM", "1.0.0"));
  choose("0000:03:00.0", "a-boot.img", true);
  fw_.remove("a-boot.img");
  EXPECT_EQ(flash_from_report(), code::kReportInvalid);
  const std::string detail = text(code::kReportInvalid);
  EXPECT_NE(detail.find("a-boot.img does not exist"), std::string::npos) << detail;
  EXPECT_FALSE(fw_.exists("state.txt")) << "the valid selections before it were not flashed";
}

TEST_F(ReportFlowTest, ProblemsOutsideTheReportAreStillCodeOne) {
  EXPECT_EQ(flash_from_report("absent.xml"), code::kReportInvalid);
  EXPECT_NE(text(code::kReportInvalid).find("absent.xml"), std::string::npos);

  ASSERT_EQ(discover(), 0) << text(0);
  fw_.write("adapters.txt", "[adapter]\n");
  EXPECT_EQ(flash_from_report(), code::kReportInvalid);
  EXPECT_NE(text(code::kReportInvalid).find("adapters.txt line 1"), std::string::npos)
      << text(code::kReportInvalid);
}

TEST_F(ReportFlowTest, ARelativeReportPathIsResolvedAgainstTheCurrentFolder) {
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(fw_.path());
  const std::int32_t discovered = simulator_.discover(u"relative.xml", fw_.u16().c_str());
  const std::int32_t flashed = simulator_.flash_from_report(u"relative.xml", fw_.u16().c_str());
  std::filesystem::current_path(previous);
  EXPECT_EQ(discovered, 0) << text(0);
  EXPECT_EQ(flashed, 0) << text(0);
  EXPECT_TRUE(fw_.exists("relative.xml"));
  EXPECT_EQ(installed(0, 0), "2.1.0");
}

TEST_F(ReportFlowTest, AReportThatCannotBeWrittenLeavesNoFile) {
  ASSERT_EQ(discover(), 0) << text(0);
  const std::string before = fw_.read("report.xml");
  EXPECT_EQ(discover("missing-folder/report.xml"), code::kReportWriteFailed);
  EXPECT_NE(text(code::kReportWriteFailed).find("missing-folder"), std::string::npos);

  sim_test::ScriptedTemporaryNames names({0x00});
  ASSERT_TRUE(
      std::filesystem::create_directory(fw_.at(sim_test::temporary_name("report.xml", 0x00))));
  fw_.write("a-nvm.img", make_image("NVM", "3.0.0"));
  EXPECT_EQ(discover(), code::kReportWriteFailed);
  EXPECT_EQ(fw_.read("report.xml"), before) << "the old report stays whole";
}

}  // namespace
}  // namespace sim
