// The sample firmware folder shipped as FW: it must parse, its images must be intact, and
// it must show each situation the tool handles.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sim/description.h"
#include "sim/simulator.h"
#include "sim/tests/support.h"
#include "sim/text.h"

namespace sim {
namespace {

// Loads the sample folder named by SIM_SAMPLE_FW_DIR and checks that its content still shows what
// it is meant to show. One test asks Simulator for the adapter records and sorts every firmware
// entry by whether its image is newer than, equal to or older than the installed version. The
// other parses adapters.txt directly and looks at the flash delay. Whoever edits the sample folder
// has to keep within these counts and limits.
TEST(SampleFirmwareFolder, OffersNewerEqualAndExactlyOneOlderImage) {
  const std::u16string dir = ToUtf16(SIM_SAMPLE_FW_DIR);
  Simulator simulator;
  std::int32_t count = 0;
  // With no array given, the call only reports how many records there are.
  const std::int32_t result = simulator.GetAdapterInfo(nullptr, &count, dir.c_str());
  ASSERT_EQ(result, 0) << sim_test::Utf8(simulator.TextForCode(result));
  // The count sizes the vector and the checks at the end read records[0] and records[1], so a
  // wrong value has to stop the test here.
  ASSERT_GE(count, 3);
  ASSERT_LE(count, 4);
  std::vector<AdapterInfo> records(static_cast<std::size_t>(count));
  ASSERT_EQ(simulator.GetAdapterInfo(records.data(), &count, dir.c_str()), 0);

  int newer = 0;
  int equal = 0;
  int older = 0;
  int not_supported = 0;
  // Starts at the upper limit so that the first adapter's count can only lower or equal it.
  int types_per_adapter_min = OEM_MAX_FIRMWARE_ENTRIES;
  for (const AdapterInfo& record : records) {
    SCOPED_TRACE(ToUtf8(record.name));
    if ((record.flags & OEM_ADAPTER_FLAG_NOT_SUPPORTED) != 0) {
      ++not_supported;
    }
    const int types = static_cast<int>(record.firmware_count);
    types_per_adapter_min = types < types_per_adapter_min ? types : types_per_adapter_min;
    for (std::uint32_t i = 0; i < record.firmware_count; ++i) {
      const FirmwareEntry& entry = record.firmware[i];
      // Copied into Version for its comparison operators.
      const Version installed{entry.installed.major, entry.installed.minor, entry.installed.build};
      const Version available{entry.available.major, entry.available.minor, entry.available.build};
      // A missing or damaged image has version 0.0.0. It would otherwise be counted below as an
      // older image and hide the real cause.
      EXPECT_NE(available, Version{}) << ToUtf8(entry.file_name) << " is missing or damaged";
      newer += installed < available ? 1 : 0;
      equal += installed == available ? 1 : 0;
      older += available < installed ? 1 : 0;
    }
  }
  EXPECT_GE(newer, 2);
  EXPECT_GE(equal, 1);
  // An exact count, unlike the two above: a second older image in the folder fails the test.
  EXPECT_EQ(older, 1);
  EXPECT_EQ(not_supported, 1);
  EXPECT_GE(types_per_adapter_min, 2);

  // Two functions of one dual-port adapter.
  EXPECT_EQ(records[0].bus, records[1].bus);
  EXPECT_EQ(records[0].device, records[1].device);
  EXPECT_NE(records[0].function, records[1].function);
}

TEST(SampleFirmwareFolder, TakesAMomentPerFlash) {
  std::string content;
  Description description;
  // Opened as binary so that the parser gets the line ends as they are in the file.
  std::ifstream in(std::filesystem::path(ToUtf16(SIM_SAMPLE_FW_DIR)) / "adapters.txt",
                   std::ios::binary);
  content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  ASSERT_TRUE(ParseDescription(content, "adapters.txt", &description).Ok());
  // Checks the setting instead of timing a flash, so the test itself does not wait.
  EXPECT_GE(description.flash_delay_ms, 500u);
  EXPECT_LE(description.flash_delay_ms, 2000u);
}

}  // namespace
}  // namespace sim
