// Version comparison, the text of a version, and the version check (-n).
#ifndef FLINTMERE_FIRMWARE_VERSIONS_H_
#define FLINTMERE_FIRMWARE_VERSIONS_H_

#include <cstdint>

#include "firmware/adapters.h"
#include "firmware/outcome.h"
#include "ui/user_interface.h"
#include "vendor_library/oem_abi.h"

namespace firmware {

// An entry's image against the firmware installed: unsigned, major first (1.10.0 is newer than
// 1.9.5).
enum class ImageClass { kNewer, kEqual, kOlder };
ImageClass Classify(const FirmwareEntry& entry);
// Whether Classify gives kNewer, and whether it gives kOlder.
bool IsAvailableNewer(const FirmwareEntry& entry);
bool IsInstalledNewer(const FirmwareEntry& entry);

// A version as the prompt and the inventory show it: "major.minor.build", each unsigned.
class VersionText {
 public:
  explicit VersionText(const FirmwareVersion& version);
  const char16_t* c_str() const { return text_; }

 private:
  char16_t text_[3 * 10 + 3];
};

// CHECK_UPDATE_AVAILABLE when any entry of any adapter offers a newer image, else
// CHECK_INSTALLED_NEWER when any installed firmware is newer than its image, else
// CHECK_ALL_CURRENT; only entries that name an image count. The plan behind the answer, what an
// update (without -f, which -n is never given with) would flash, goes into `*outcome` when one is
// given.
int32_t CheckVersions(ui::UserInterface* ui, const AdapterList& adapters,
                      CheckOutcome* outcome = nullptr);

}  // namespace firmware

#endif  // FLINTMERE_FIRMWARE_VERSIONS_H_
