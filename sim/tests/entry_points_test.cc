// The exported functions themselves, called as the tool calls them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/tests/support.h"
#include "vendor_library/oem_abi.h"

namespace {

using sim_test::MakeImage;
using sim_test::Utf8;

// The steps depend on their order. The installed version starts at 1.0.0 and the image holds
// 1.1.0, so the first flash succeeds and makes the second one a repeat.
TEST(EntryPoints, ASessionAsTheToolRunsIt) {
  sim_test::TempFolder fw;
  fw.Write("adapters.txt",
           "flash-delay-ms: 0\n"
           "[adapter]\nname: Only\npci-id: 1 2 3 4\naddress: 0000:02:00.0\n"
           "firmware: NVM | 1.0.0 | nvm.img\n");
  fw.Write("nvm.img", MakeImage("NVM", "1.1.0"));
  const std::u16string dir = fw.U16();

  EXPECT_EQ(oem_initialize(), 0);
  std::int32_t count = 0;
  // With null records the call only reports how many there are; the second call then fills an
  // array of that size.
  ASSERT_EQ(oem_get_adapter_info(nullptr, &count, dir.c_str()), 0);
  ASSERT_EQ(count, 1);
  std::vector<AdapterInfo> records(1);
  ASSERT_EQ(oem_get_adapter_info(records.data(), &count, dir.c_str()), 0);
  EXPECT_EQ(std::u16string(records[0].firmware[0].file_name), u"nvm.img");

  const std::u16string image = fw.U16("nvm.img");
  // The last four arguments are segment, bus, device and function, here 0000:02:00.0; the 0 before
  // them leaves force off.
  EXPECT_EQ(oem_do_full_flash_PCI(image.c_str(), 0, 0, 2, 0, 0), 0)
      << Utf8(oem_text_for_error_code(0));
  const std::int32_t again = oem_do_full_flash_PCI(image.c_str(), 0, 0, 2, 0, 0);
  EXPECT_NE(again, 0);
  EXPECT_NE(Utf8(oem_text_for_error_code(again)).find("not newer"), std::string::npos);

  const std::u16string report = fw.U16("report.xml");
  EXPECT_EQ(oem_do_discovery_with_files(report.c_str(), dir.c_str()), 0);
  // The firmware is already current when the report is written, and flashing from that report
  // still counts as success.
  EXPECT_EQ(oem_do_flash_with_file(report.c_str(), dir.c_str()), 0);
  EXPECT_EQ(oem_do_flash_with_file(fw.U16("absent.xml").c_str(), dir.c_str()), 1);
  EXPECT_NE(Utf8(oem_text_for_error_code(1)).find("absent.xml"), std::string::npos);

  EXPECT_NE(oem_get_adapter_info(nullptr, nullptr, dir.c_str()), 0);
  EXPECT_EQ(Utf8(oem_text_for_error_code(13)),
            "An entry point of the vendor library is not available");
  EXPECT_EQ(Utf8(oem_text_for_error_code(14)), "Not enough memory for the adapter records");
  // A code without a text of its own is answered with its number, not with null.
  EXPECT_EQ(Utf8(oem_text_for_error_code(4242)), "Unknown result code 4242");
  EXPECT_EQ(oem_uninitialize(), 0);
}

}  // namespace
