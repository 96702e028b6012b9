#include "firmware/versions.h"

#include "base/result_codes.h"
#include "firmware/adapters.h"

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

}  // namespace

bool IsAvailableNewer(const FirmwareEntry& entry) {
  return Compare(entry.installed, entry.available) < 0;
}

bool IsInstalledNewer(const FirmwareEntry& entry) {
  return Compare(entry.installed, entry.available) > 0;
}

int32_t CheckVersions(ui::UserInterface* ui, base::RunFlags, int32_t count,
                      const AdapterInfo* adapters) {
  int32_t result = base::CHECK_ALL_CURRENT;
  for (int32_t i = 0; i < count && result != base::CHECK_UPDATE_AVAILABLE; ++i) {
    const AdapterInfo& adapter = adapters[i];
    for (uint32_t j = 0; j < UsableEntries(adapter); ++j) {
      if (IsAvailableNewer(adapter.firmware[j])) {
        result = base::CHECK_UPDATE_AVAILABLE;
        break;
      }
      if (IsInstalledNewer(adapter.firmware[j])) {
        result = base::CHECK_INSTALLED_NEWER;
        break;
      }
    }
  }
  ui::PrintLog(ui, u"Component version check returning %d\n", result);
  return result;
}

}  // namespace firmware
