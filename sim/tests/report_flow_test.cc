// The discovery report: writing it, and flashing what it selects.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "sim/sim_os.h"
#include "sim/tests/simulator_fixture.h"

namespace sim {
namespace {

// Takes a firmware folder through the whole report cycle: Discover writes the report, a test may
// change its selections with Choose or edit its text, and FlashFromReport acts on the result.
// Discover has to come first, because the later steps work on the file it wrote. What was flashed
// is then read from the installed versions, and a missing state.txt shows that no flash was
// recorded. The failures fall into two groups: a report that does not fit is refused before the
// first flash, while a flash that fails on its own leaves the others in effect.
TEST_F(ReportFlowTest, TheReportDescribesEveryAdapterAndRecommendsNewerImages) {
  // Without its image, the second firmware of port A must be listed as "missing" with version
  // 0.0.0 and no recommendation.
  fw_.Remove("a-boot.img");
  ASSERT_EQ(Discover(), 0) << Text(0);
  const std::vector<ReportAdapter> adapters = ReadBack();
  // Stops the test here on a wrong count, since the lines below index up to adapters[2].
  ASSERT_EQ(adapters.size(), 3u);
  EXPECT_EQ(adapters[0].name, "Port A");
  EXPECT_EQ(adapters[0].mac, "02:00:00:00:00:01");
  EXPECT_EQ(ToString(adapters[2].address), "0001:10:1F.7");
  EXPECT_EQ(ToString(adapters[2].pci_ids, ':'), "1234:0001:1234:0001");

  struct Expected {
    std::size_t adapter, firmware;
    const char* installed;
    const char* available;
    const char* status;
    bool update;
  };
  // An update is recommended only where the image is intact, newer than what is installed, and
  // meant for a supported adapter.
  const Expected expected[] = {
      {0, 0, "2.0.0", "2.1.0", "ok", true},
      {0, 1, "1.0.0", "0.0.0", "missing", false},
      {1, 0, "2.0.0", "2.1.0", "ok", true},
      {2, 0, "1.0.0", "2.0.0", "ok", false},  // newer, but the adapter is not supported
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(std::to_string(e.adapter) + "/" + std::to_string(e.firmware));
    const ReportFirmware& firmware = adapters[e.adapter].firmware[e.firmware];
    EXPECT_EQ(ToString(firmware.installed), e.installed);
    EXPECT_EQ(ToString(firmware.available), e.available);
    EXPECT_EQ(firmware.image_status, e.status);
    EXPECT_EQ(firmware.update, e.update);
  }
}

TEST_F(ReportFlowTest, EscapesWhatTheDescriptionHolds) {
  EditDescription("name: Port A\n", "name: R&D <lab> \"A\" 'x' \xC3\xA9\n");
  ASSERT_EQ(Discover(), 0) << Text(0);
  // The search text ends before the two UTF-8 bytes of the accented letter; the comparison after
  // reading back covers those.
  EXPECT_NE(fw_.Read("report.xml").find("R&amp;D &lt;lab&gt; &quot;A&quot; &apos;x&apos;"),
            std::string::npos);
  EXPECT_EQ(ReadBack()[0].name, "R&D <lab> \"A\" 'x' \xC3\xA9");
  EXPECT_EQ(FlashFromReport(), 0) << Text(0);
}

TEST_F(ReportFlowTest, FlashesWhatTheReportSelectsAndNothingElse) {
  ASSERT_EQ(Discover(), 0) << Text(0);
  // Both ports use a-nvm.img, so the address has to tell the two selections apart. Port A keeps
  // the selection that discovery made.
  Choose("0000:03:00.1", "a-nvm.img", false);
  ASSERT_EQ(FlashFromReport(), 0) << Text(0);
  EXPECT_EQ(Installed(0, 0), "2.1.0");
  EXPECT_EQ(Installed(1, 0), "2.0.0");

  // Rediscovered, nothing is left to recommend on port A; the state file is the truth.
  ASSERT_EQ(Discover("again.xml"), 0) << Text(0);
  // The second discovery goes to its own file, so report.xml still holds the old selection of port
  // A for the flash below.
  const std::vector<ReportAdapter> again = ReadBack("again.xml");
  EXPECT_EQ(ToString(again[0].firmware[0].installed), "2.1.0");
  EXPECT_FALSE(again[0].firmware[0].update);
  EXPECT_TRUE(again[1].firmware[0].update);

  // A selection that is no longer newer fails like any flash without force.
  ASSERT_EQ(FlashFromReport(), code::kReportFlashFailed);
  const std::string detail = Text(code::kReportFlashFailed);
  // Port B was deselected in report.xml, so the only flash tried is port A's, 2.1.0 over 2.1.0.
  EXPECT_NE(detail.find("1 of 1 failed"), std::string::npos) << detail;
  EXPECT_NE(detail.find("Image not newer than installed firmware"), std::string::npos) << detail;
}

TEST_F(ReportFlowTest, NothingSelectedIsASuccessThatWritesNothing) {
  ASSERT_EQ(Discover(), 0) << Text(0);
  // These two are all that discovery recommends in this folder, so turning them off leaves nothing
  // selected.
  Choose("0000:03:00.0", "a-nvm.img", false);
  Choose("0000:03:00.1", "a-nvm.img", false);
  EXPECT_EQ(FlashFromReport(), 0) << Text(0);
  EXPECT_FALSE(fw_.Exists("state.txt"));
}

TEST_F(ReportFlowTest, AFailedFlashDoesNotStopTheOthers) {
  ASSERT_EQ(Discover(), 0) << Text(0);
  // Discovery does not recommend this image because its adapter is not supported. Selecting it by
  // hand adds a third flash to those of ports A and B, hence "1 of 3" below.
  Choose("0001:10:1F.7", "flaky.img", true);
  EXPECT_EQ(FlashFromReport(), code::kReportFlashFailed);
  const std::string detail = Text(code::kReportFlashFailed);
  EXPECT_NE(detail.find("One or more flashes directed by the discovery report failed"),
            std::string::npos)
      << detail;
  EXPECT_NE(detail.find("1 of 3 failed"), std::string::npos) << detail;
  // The detail points to the place in the report that asked for the failed flash.
  EXPECT_NE(detail.find("report.xml line "), std::string::npos) << detail;
  EXPECT_NE(detail.find("Simulated flash failure (code 77)"), std::string::npos) << detail;
  EXPECT_EQ(Installed(0, 0), "2.1.0");
  EXPECT_EQ(Installed(1, 0), "2.1.0");
}

TEST_F(ReportFlowTest, AReportThatDoesNotFitFlashesNothing) {
  struct Case {
    const char* name;
    std::string from, to;  // edit of the written report
    const char* detail;
  };
  // Each edit breaks one thing. Including the name "Port B" in the search text ties the PCI id
  // edit to that adapter, and "YES" shows that the update value is case-sensitive.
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
    // Discovers again for each case, because the previous one left its broken report in the same
    // folder.
    ASSERT_EQ(Discover(), 0) << Text(0);
    std::string xml = fw_.Read("report.xml");
    const std::size_t at = xml.find(c.from);
    // Guards the table: if the report's wording changes, the edit would no longer apply and the
    // case would test nothing.
    ASSERT_NE(at, std::string::npos);
    xml.replace(at, c.from.size(), c.to);
    fw_.Write("report.xml", xml);
    EXPECT_EQ(FlashFromReport(), code::kReportInvalid);
    const std::string detail = Text(code::kReportInvalid);
    EXPECT_NE(detail.find(sim::ToUtf8(fw_.U16("report.xml")) + " line "), std::string::npos)
        << detail;
    EXPECT_NE(detail.find(c.detail), std::string::npos) << detail;
    // Port A's valid selection comes before the mistakes on port B, so a missing state file shows
    // that the whole report is checked before anything is flashed.
    EXPECT_FALSE(fw_.Exists("state.txt"));
  }
}

TEST_F(ReportFlowTest, ASelectedImageThatIsGoneFlashesNothing) {
  ASSERT_EQ(Discover(), 0) << Text(0);
  fw_.Write("a-boot.img", MakeImage("Boot ROM", "1.0.0"));
  Choose("0000:03:00.0", "a-boot.img", true);
  // Removed only after discovery and selection, so the report still asks for an image that the
  // folder no longer has.
  fw_.Remove("a-boot.img");
  EXPECT_EQ(FlashFromReport(), code::kReportInvalid);
  const std::string detail = Text(code::kReportInvalid);
  EXPECT_NE(detail.find("a-boot.img does not exist"), std::string::npos) << detail;
  EXPECT_FALSE(fw_.Exists("state.txt")) << "the valid selections before it were not flashed";
}

TEST_F(ReportFlowTest, ProblemsOutsideTheReportAreStillCodeOne) {
  EXPECT_EQ(FlashFromReport("absent.xml"), code::kReportInvalid);
  EXPECT_NE(Text(code::kReportInvalid).find("absent.xml"), std::string::npos);

  ASSERT_EQ(Discover(), 0) << Text(0);
  // Breaks the description after the report was written. The report itself is still good, so the
  // message has to name adapters.txt and not the report.
  fw_.Write("adapters.txt", "[adapter]\n");
  EXPECT_EQ(FlashFromReport(), code::kReportInvalid);
  EXPECT_NE(Text(code::kReportInvalid).find("adapters.txt line 1"), std::string::npos)
      << Text(code::kReportInvalid);
}

TEST_F(ReportFlowTest, ARelativeReportPathIsResolvedAgainstTheCurrentFolder) {
  const std::filesystem::path previous = std::filesystem::current_path();
  // The current folder belongs to the whole process. The results are therefore only stored here
  // and checked after it is restored; an assertion in between could leave the test early and
  // strand later tests in this folder.
  std::filesystem::current_path(fw_.Path());
  const std::int32_t discovered = simulator_.Discover(u"relative.xml", fw_.U16().c_str());
  const std::int32_t flashed = simulator_.FlashFromReport(u"relative.xml", fw_.U16().c_str());
  std::filesystem::current_path(previous);
  EXPECT_EQ(discovered, 0) << Text(0);
  EXPECT_EQ(flashed, 0) << Text(0);
  EXPECT_TRUE(fw_.Exists("relative.xml"));
  EXPECT_EQ(Installed(0, 0), "2.1.0");
}

TEST_F(ReportFlowTest, AReportThatCannotBeWrittenLeavesNoFile) {
  ASSERT_EQ(Discover(), 0) << Text(0);
  const std::string before = fw_.Read("report.xml");
  EXPECT_EQ(Discover("missing-folder/report.xml"), code::kReportWriteFailed);
  EXPECT_NE(Text(code::kReportWriteFailed).find("missing-folder"), std::string::npos);

  // Fixes the temporary name the writer will pick, so that the folder created next can occupy it.
  // The object must stay in scope until the Discover call below.
  sim_test::ScriptedTemporaryNames names({0x00});
  ASSERT_TRUE(
      std::filesystem::create_directory(fw_.At(sim_test::TemporaryName("report.xml", 0x00))));
  // Makes a new report differ from the old one; otherwise equal content would not prove that the
  // old file was kept.
  fw_.Write("a-nvm.img", MakeImage("NVM", "3.0.0"));
  EXPECT_EQ(Discover(), code::kReportWriteFailed);
  EXPECT_EQ(fw_.Read("report.xml"), before) << "the old report stays whole";
}

}  // namespace
}  // namespace sim
