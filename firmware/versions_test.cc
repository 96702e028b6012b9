#include "firmware/versions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include <vector>

#include "base/result_codes.h"
#include "tests/captured_ui.h"
#include "tests/fake_vendor.h"

namespace firmware {
namespace {

FirmwareEntry Entry(FirmwareVersion installed, FirmwareVersion available) {
  FirmwareEntry e = {};
  e.installed = installed;
  e.available = available;
  e.file_name[0] = u'i';  // an image the update loop would flash
  return e;
}

// 1.9.5 against 1.10.0 would come out reversed if compared as text. The values 0x80000000 and
// 0xffffffff would be negative as signed numbers, so those rows fail if the comparison loses its
// unsignedness.
TEST(VersionComparisonTest, UnsignedMajorFirst) {
  struct Case {
    FirmwareVersion installed, available;
    bool available_newer, installed_newer;
  } cases[] = {
      {{1, 2, 3}, {1, 2, 3}, false, false},
      {{1, 2, 4}, {1, 3, 0}, true, false},
      {{1, 9, 5}, {1, 10, 0}, true, false},
      {{2, 0, 0}, {1, 99, 99}, false, true},
      {{1, 2, 3}, {1, 2, 4}, true, false},
      {{0x80000000u, 0, 0}, {0x7fffffffu, 9, 9}, false, true},
      {{0, 0, 1}, {0, 0, 0xffffffffu}, true, false},
  };
  for (const Case& c : cases) {
    FirmwareEntry e = Entry(c.installed, c.available);
    EXPECT_EQ(IsAvailableNewer(e), c.available_newer);
    EXPECT_EQ(IsInstalledNewer(e), c.installed_newer);
  }
}

TEST(VersionComparisonTest, ClassifyAgreesWithBothComparisons) {
  struct Case {
    FirmwareVersion installed, available;
    ImageClass image;
  } cases[] = {
      {{1, 2, 3}, {1, 2, 3}, ImageClass::kEqual},
      {{1, 9, 5}, {1, 10, 0}, ImageClass::kNewer},
      {{2, 0, 0}, {1, 99, 99}, ImageClass::kOlder},
      {{0x80000000u, 0, 0}, {0x7fffffffu, 9, 9}, ImageClass::kOlder},
      {{0, 0, 1}, {0, 0, 0xffffffffu}, ImageClass::kNewer},
  };
  for (const Case& c : cases) {
    FirmwareEntry e = Entry(c.installed, c.available);
    EXPECT_EQ(Classify(e), c.image);
    EXPECT_EQ(IsAvailableNewer(e), c.image == ImageClass::kNewer);
    EXPECT_EQ(IsInstalledNewer(e), c.image == ImageClass::kOlder);
  }
}

// Each adapter is a list of (installed, available) pairs; firmware_count may claim more.
struct Adapters {
  std::vector<AdapterInfo> records;
  // UINT32_MAX stands for "count the entries given". Another value is stored as it is, so a record
  // can claim more entries than were filled in.
  void Add(std::vector<std::pair<FirmwareVersion, FirmwareVersion>> entries,
           uint32_t firmware_count = UINT32_MAX) {
    AdapterInfo a = {};
    for (size_t k = 0; k < entries.size() && k < 20; ++k) {
      a.firmware[k] = Entry(entries[k].first, entries[k].second);
    }
    a.firmware_count =
        firmware_count == UINT32_MAX ? static_cast<uint32_t>(entries.size()) : firmware_count;
    records.push_back(a);
  }
};

TEST(CheckVersionsTest, EveryEntryOfEveryAdapterCounts) {
  const FirmwareVersion v1 = {1, 0, 0}, v2 = {2, 0, 0};
  std::vector<std::pair<FirmwareVersion, FirmwareVersion>> twenty_equal(20, {v1, v1});
  struct Case {
    const char* what;
    Adapters adapters;
    int32_t expected;
  };
  std::vector<Case> cases;
  cases.push_back({"no adapters", {}, base::CHECK_ALL_CURRENT});
  {
    Adapters a;
    a.Add({});
    a.Add({{v1, v1}, {v2, v2}});
    cases.push_back({"no entries or all equal", a, base::CHECK_ALL_CURRENT});
  }
  {
    Adapters a;
    a.Add({{v2, v1}, {v1, v2}});
    cases.push_back(
        {"a newer image after an installed-newer entry", a, base::CHECK_UPDATE_AVAILABLE});
  }
  {
    Adapters a;
    a.Add({{v1, v1}, {v2, v1}, {v2, v2}});
    a.Add({{v1, v1}});
    cases.push_back({"installed newer on a later entry", a, base::CHECK_INSTALLED_NEWER});
  }
  {
    Adapters a;
    std::vector<std::pair<FirmwareVersion, FirmwareVersion>> last_newer(20, {v2, v1});
    last_newer[19] = {v1, v2};
    a.Add(last_newer);
    cases.push_back({"the twentieth entry is examined", a, base::CHECK_UPDATE_AVAILABLE});
  }
  {
    Adapters a;
    a.Add({{v2, v1}});
    a.Add({{v1, v2}});
    cases.push_back({"a later adapter's update wins", a, base::CHECK_UPDATE_AVAILABLE});
  }
  {
    Adapters a;
    a.Add({{v2, v1}});
    a.Add({{v1, v1}});
    cases.push_back({"installed newer stays", a, base::CHECK_INSTALLED_NEWER});
  }
  {
    Adapters a;
    a.Add(twenty_equal, 25);
    cases.push_back({"only 20 entries are read", a, base::CHECK_ALL_CURRENT});
  }
  {
    // The update loop never offers an entry without an image file: nor does the check count it.
    Adapters a;
    a.Add({{v1, v2}, {v2, v1}, {v1, v1}});
    a.records[0].firmware[0].file_name[0] = 0;
    a.records[0].firmware[1].file_name[0] = 0;
    cases.push_back({"entries without an image file are not counted", a, base::CHECK_ALL_CURRENT});
  }
  {
    // Nor an entry whose name is a path or the firmware folder's own.
    Adapters a;
    a.Add({{v1, v2}, {v2, v1}, {v1, v1}});
    const char16_t up[] = u"..\\i";
    std::copy(std::begin(up), std::end(up), a.records[0].firmware[0].file_name);
    const char16_t folder[] = u".";
    std::copy(std::begin(folder), std::end(folder), a.records[0].firmware[1].file_name);
    cases.push_back(
        {"entries whose image is outside the folder are not counted", a, base::CHECK_ALL_CURRENT});
  }
  for (Case& c : cases) {
    testing_support::CapturedUi captured;
    EXPECT_EQ(CheckVersions(captured.get(), testing_support::MakeAdapterList(c.adapters.records)),
              c.expected)
        << c.what;
    EXPECT_EQ(captured.TakeConsole(), "");
    EXPECT_EQ(captured.CloseAndReadLog(),
              "Component version check returning " + std::to_string(c.expected) + "\r\n");
  }
}

// What the check found is every entry that names an image and has a newer one, in order: the
// plan the record reports.
TEST(CheckVersionsTest, ThePlanIsEveryNewerImage) {
  const FirmwareVersion v1 = {1, 0, 0}, v2 = {2, 0, 0};
  Adapters a;
  a.Add({{v1, v2}, {v2, v1}, {v1, v2}});
  a.Add({});
  a.Add({{v1, v1}, {v1, v2}});
  a.records[0].firmware[2].file_name[0] = 0;
  testing_support::CapturedUi captured;
  CheckOutcome outcome;
  EXPECT_EQ(CheckVersions(captured.get(), testing_support::MakeAdapterList(a.records), &outcome),
            base::CHECK_UPDATE_AVAILABLE);
  EXPECT_TRUE(outcome.planned);
  std::vector<std::pair<int32_t, uint32_t>> plan;
  for (const EntryIndex& place : outcome.plan) {
    plan.emplace_back(place.adapter, place.entry);
  }
  EXPECT_EQ(plan, (std::vector<std::pair<int32_t, uint32_t>>{{0, 0}, {2, 1}}));

  Adapters current;
  current.Add({{v2, v1}, {v1, v1}});
  CheckOutcome none;
  EXPECT_EQ(CheckVersions(captured.get(), testing_support::MakeAdapterList(current.records), &none),
            base::CHECK_INSTALLED_NEWER);
  EXPECT_TRUE(none.planned);
  EXPECT_TRUE(none.plan.empty());
}

}  // namespace
}  // namespace firmware
