#include "vendor_library/vendor_binding.h"

#include <gtest/gtest.h>

#include <string>

namespace vendor {
namespace {

int g_searches = 0;

LibrarySearch FindsNothing() {
  ++g_searches;
  LibrarySearch search;
  search.outcome = LibrarySearch::Outcome::kNoCandidate;
  search.folder = u"empty";
  return search;
}

struct FlashArguments {
  bool force;
  uint32_t segment, bus, device, function;
};

// All seven entry points called once each, the flash with `flash`: each answers as a missing
// export does, and the count handed in is left as it was.
void ExpectEveryCallAnswersInstead(Binding* binding, const FlashArguments& flash) {
  int32_t count = 7;
  binding->Initialize();
  EXPECT_EQ(binding->GetAdapterInfo(nullptr, &count, u"fw"), base::VENDOR_NOT_AVAILABLE);
  EXPECT_EQ(binding->DoFullFlashPci(u"image", flash.force, flash.segment, flash.bus, flash.device,
                                    flash.function),
            base::VENDOR_NOT_AVAILABLE);
  EXPECT_EQ(binding->DoDiscoveryWithFiles(u"r.xml", u"fw"), base::VENDOR_NOT_AVAILABLE);
  EXPECT_EQ(binding->DoFlashWithFile(u"r.xml", u"fw"), base::VENDOR_NOT_AVAILABLE);
  EXPECT_EQ(binding->TextForErrorCode(0), nullptr);
  binding->Uninitialize();
  EXPECT_EQ(count, 7);
}

TEST(BindingTest, WithoutALibraryEveryCallSearchesAgainAndAnswersInstead) {
  g_searches = 0;
  Binding binding(FindsNothing);
  LibrarySearch report;
  EXPECT_EQ(binding.Find(&report), base::VENDOR_NOT_AVAILABLE);
  EXPECT_EQ(report.outcome, LibrarySearch::Outcome::kNoCandidate);
  EXPECT_EQ(report.folder, u"empty");
  EXPECT_EQ(g_searches, 1);

  ExpectEveryCallAnswersInstead(&binding, {true, 0, 1, 2, 3});
  EXPECT_EQ(g_searches, 1 + 7);  // a failure is never remembered
}

TEST(BindingTest, GivenEntryPointsAreBoundAndTheMissingOnesAnswerInstead) {
  g_searches = 0;
  Binding binding(EntryPoints{}, u"given");
  LibrarySearch report;
  EXPECT_EQ(binding.Find(&report), 0);
  EXPECT_EQ(report.outcome, LibrarySearch::Outcome::kBound);
  EXPECT_EQ(report.path, u"given");
  ExpectEveryCallAnswersInstead(&binding, {false, 0, 0, 0, 0});
  EXPECT_EQ(g_searches, 0);
}

std::string g_flashed;

// OEM_CALL must match the calling convention of the function pointer type, or the fake could not
// be stored in the slot on Windows.
int32_t OEM_CALL RecordFlash(const oem_char* path, int32_t force, int32_t segment, int32_t bus,
                             int32_t device, int32_t function) {
  g_flashed = std::string(path, path + std::char_traits<char16_t>::length(path)) + " " +
              std::to_string(force) + " " + std::to_string(segment) + ":" + std::to_string(bus) +
              ":" + std::to_string(device) + "." + std::to_string(function);
  // Neither 0 nor VENDOR_NOT_AVAILABLE, so seeing 36 in the test proves the result came from this
  // function.
  return 36;
}

TEST(BindingTest, ArgumentsAndResultsPassUnchangedAndForceIsZeroOrOne) {
  EntryPoints entry_points;
  entry_points.do_full_flash_PCI = RecordFlash;
  Binding binding(entry_points, u"given");
  // The four location numbers differ, so two swapped arguments would change the recorded text.
  EXPECT_EQ(binding.DoFullFlashPci(u"a.img", true, 1, 2, 3, 4), 36);
  EXPECT_EQ(g_flashed, "a.img 1 1:2:3.4");
  // The largest unsigned bus number keeps its bits when made signed, which is why the fake records
  // -1.
  EXPECT_EQ(binding.DoFullFlashPci(u"b.img", false, 0, 0xFFFFFFFFu, 0, 7), 36);
  EXPECT_EQ(g_flashed, "b.img 0 0:-1:0.7");
}

}  // namespace
}  // namespace vendor
