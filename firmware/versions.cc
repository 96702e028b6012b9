#include "firmware/versions.h"

#include <utility>
#include <vector>

#include "base/file_locations.h"
#include "base/result_codes.h"
#include "firmware/update.h"
#include "platform/crash.h"

namespace firmware {

namespace {

// -1, 0 or 1 as a is older than, equal to or newer than b.
int Compare(const FirmwareVersion& a, const FirmwareVersion& b) {
  if (a.major != b.major) {
    return a.major < b.major ? -1 : 1;
  }
  if (a.minor != b.minor) {
    return a.minor < b.minor ? -1 : 1;
  }
  if (a.build != b.build) {
    return a.build < b.build ? -1 : 1;
  }
  return 0;
}

bool AnyInstalledNewer(const AdapterList& adapters) {
  for (const AdapterInfo& adapter : adapters) {
    for (uint32_t j = 0; j < UsableEntries(adapter); ++j) {
      if (NamesAnImage(adapter.firmware[j]) && IsInstalledNewer(adapter.firmware[j])) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

ImageClass Classify(const FirmwareEntry& entry) {
  int order = Compare(entry.installed, entry.available);
  return order < 0 ? ImageClass::kNewer : order > 0 ? ImageClass::kOlder : ImageClass::kEqual;
}

bool IsAvailableNewer(const FirmwareEntry& entry) {
  return Classify(entry) == ImageClass::kNewer;
}

bool IsInstalledNewer(const FirmwareEntry& entry) {
  return Classify(entry) == ImageClass::kOlder;
}

VersionText::VersionText(const FirmwareVersion& version) {
  base::FormatLine(text_, u"%u.%u.%u", version.major, version.minor, version.build);
}

int32_t CheckVersions(ui::UserInterface* ui, const AdapterList& adapters, CheckOutcome* outcome) {
  // The update loop's own plan, so that the check never disagrees with what it would flash: one
  // newer image anywhere means an update is available.
  std::vector<EntryIndex> plan = PlanUpdate(0, adapters);
  int32_t result = base::CHECK_UPDATE_AVAILABLE;
  if (plan.empty()) {
    result = AnyInstalledNewer(adapters) ? base::CHECK_INSTALLED_NEWER : base::CHECK_ALL_CURRENT;
  }
  if (outcome != nullptr) {
    // In one piece: a fault reported on another thread meanwhile finds the plan whole or none.
    platform::OutputSection section;
    outcome->plan = std::move(plan);
    outcome->planned = true;
  }
  ui::PrintLog(ui, u"Component version check returning %d\n", result);
  return result;
}

}  // namespace firmware
