#include "firmware/versions.h"

#include "base/file_locations.h"
#include "base/result_codes.h"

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

VersionText::VersionText(const FirmwareVersion& version) {
  base::FormatLine(text_, u"%u.%u.%u", version.major, version.minor, version.build);
}

int32_t CheckVersions(ui::UserInterface* ui, const AdapterList& adapters) {
  // Every entry of every adapter is examined, so that the check never disagrees with what the
  // update loop would flash: one newer image anywhere means an update is available.
  bool installed_newer = false;
  for (const AdapterInfo& adapter : adapters) {
    for (uint32_t j = 0; j < UsableEntries(adapter); ++j) {
      if (!NamesAnImage(adapter.firmware[j])) {
        continue;
      }
      if (IsAvailableNewer(adapter.firmware[j])) {
        ui::PrintLog(ui, u"Component version check returning %d\n", base::CHECK_UPDATE_AVAILABLE);
        return base::CHECK_UPDATE_AVAILABLE;
      }
      installed_newer = installed_newer || IsInstalledNewer(adapter.firmware[j]);
    }
  }
  int32_t result = installed_newer ? base::CHECK_INSTALLED_NEWER : base::CHECK_ALL_CURRENT;
  ui::PrintLog(ui, u"Component version check returning %d\n", result);
  return result;
}

}  // namespace firmware
