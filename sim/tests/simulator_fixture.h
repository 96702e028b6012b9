// The fixtures of the tests that drive the library as the tool does, against a temporary
// firmware folder: a description of three adapters and their images.
#ifndef FLINTMERE_SIM_TESTS_SIMULATOR_FIXTURE_H_
#define FLINTMERE_SIM_TESTS_SIMULATOR_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sim/report.h"
#include "sim/simulator.h"
#include "sim/tests/support.h"
#include "sim/text.h"

namespace sim {

using sim_test::MakeImage;
using sim_test::Utf8;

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

// The parts are signed like the parameters of Simulator::Flash, so a test can also pass -1. Their
// order is the order in which Flash hands them on.
struct Address {
  std::int32_t segment, bus, device, function;
};
constexpr Address kPortA = {0, 3, 0, 0};
constexpr Address kPortB = {0, 3, 0, 1};
// Hexadecimal like the address text "0001:10:1f.7", so the bus is 16 and the device 31.
constexpr Address kFlaky = {1, 0x10, 0x1F, 7};

// GoogleTest builds a new fixture for each test, so no flash or edit carries over to another one.
// At the start the NVM image (2.1.0) is newer than the installed 2.0.0, the Boot ROM image equals
// its installed 1.0.0, and both ports refer to the same a-nvm.img.
class SimulatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fw_.Write("adapters.txt", kDescription);
    fw_.Write("a-nvm.img", MakeImage("NVM", "2.1.0"));
    fw_.Write("a-boot.img", MakeImage("Boot ROM", "1.0.0"));
    fw_.Write("flaky.img", MakeImage("NVM", "2.0.0"));
  }

  // Asks twice: a null buffer yields the number of adapters, then a buffer of that size is filled.
  // The count starts at -1, so a first call that leaves it alone ends in an empty list and no
  // second call.
  std::vector<AdapterInfo> Enumerate(Simulator* simulator = nullptr) {
    Simulator& s = simulator != nullptr ? *simulator : simulator_;
    std::int32_t count = -1;
    EXPECT_EQ(s.GetAdapterInfo(nullptr, &count, fw_.U16().c_str()), 0) << Text(0);
    std::vector<AdapterInfo> records(count > 0 ? static_cast<std::size_t>(count) : 0);
    if (count > 0) {
      EXPECT_EQ(s.GetAdapterInfo(records.data(), &count, fw_.U16().c_str()), 0) << Text(0);
      // On return, count holds the number of records filled, so the list is cut to those.
      records.resize(static_cast<std::size_t>(count));
    }
    return records;
  }

  std::int32_t Flash(const std::string& image, Address at, std::int32_t force = 0) {
    const std::u16string path = fw_.U16(image);
    return simulator_.Flash(path.c_str(), force, at.segment, at.bus, at.device, at.function);
  }

  std::int32_t Discover(const std::string& report = "report.xml") {
    return simulator_.Discover(fw_.U16(report).c_str(), fw_.U16().c_str());
  }

  std::int32_t FlashFromReport(const std::string& report = "report.xml") {
    return simulator_.FlashFromReport(fw_.U16(report).c_str(), fw_.U16().c_str());
  }

  // A detail belongs to the last failure of simulator_, so read it before the next call that may
  // fail. Failures of another Simulator do not show up here.
  std::string Text(std::int32_t code) { return Utf8(simulator_.TextForCode(code)); }

  // Installed version of one firmware as a new process would see it.
  std::string Installed(std::size_t adapter, std::size_t firmware) {
    // A new instance has seen no flash, so what it reports must come from the files in the folder.
    // The indexes follow the order of kDescription: Installed(1, 0) is the NVM of Port B.
    Simulator fresh;
    const std::vector<AdapterInfo> records = Enumerate(&fresh);
    if (adapter >= records.size() || firmware >= records[adapter].firmware_count) {
      ADD_FAILURE() << "no firmware " << firmware << " on adapter " << adapter;
      return "";
    }
    const FirmwareVersion& v = records[adapter].firmware[firmware].installed;
    return ToString(Version{v.major, v.minor, v.build});
  }

  // Replaces one line of the description; the text must occur exactly once.
  void EditDescription(const std::string& from, const std::string& to) {
    // Starts from the constant and not from the file, so a second edit in one test would undo the
    // first.
    std::string text = kDescription;
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    fw_.Write("adapters.txt", text);
  }

  // Declared before simulator_ and therefore destroyed after it, so the folder outlives the
  // library object that works in it.
  sim_test::TempFolder fw_;
  Simulator simulator_;
};

inline std::string VersionOf(const FirmwareVersion& v) {
  return ToString(Version{v.major, v.minor, v.build});
}

// Adds what a test needs between Discover and FlashFromReport: reading the report back and
// choosing updates in it. Choose edits "report.xml", the default name of the other helpers, so
// Discover must have written that file first.
class ReportFlowTest : public SimulatorTest {
 protected:
  std::vector<ReportAdapter> ReadBack(const std::string& report = "report.xml") {
    std::vector<ReportAdapter> adapters;
    const Status status = ReadReport(fw_.Read(report), report, &adapters);
    EXPECT_TRUE(status.Ok()) << status.detail;
    return adapters;
  }

  // Sets update= on the firmware element with this image of the adapter at this address.
  void Choose(const std::string& address, const std::string& image, bool update) {
    std::string xml = fw_.Read("report.xml");
    const std::size_t adapter = xml.find("address=\"" + address + "\"");
    ASSERT_NE(adapter, std::string::npos) << address;
    // The search starts at the adapter because both ports list a-nvm.img, and a search from the
    // top would find Port A's element for Port B.
    const std::size_t element = xml.find("image=\"" + image + "\"", adapter);
    ASSERT_NE(element, std::string::npos) << image;
    // Skips the 8 characters of update=" to reach the value. This relies on update= following
    // image= in the element.
    const std::size_t value = xml.find("update=\"", element) + 8;
    const std::size_t end = xml.find('"', value);
    xml.replace(value, end - value, update ? "yes" : "no");
    fw_.Write("report.xml", xml);
  }
};

}  // namespace sim

#endif  // FLINTMERE_SIM_TESTS_SIMULATOR_FIXTURE_H_
