// The update loop: the default mode, interactive or silent (-s), over the adapters enumerated and
// through the run's vendor::Binding.
#ifndef FLINTMERE_FIRMWARE_UPDATE_H_
#define FLINTMERE_FIRMWARE_UPDATE_H_

#include <cstdint>
#include <vector>

#include "base/run_flags.h"
#include "firmware/adapters.h"
#include "firmware/answer.h"
#include "firmware/outcome.h"
#include "ui/user_interface.h"
#include "vendor_library/oem_abi.h"
#include "vendor_library/vendor_binding.h"

namespace firmware {

// The default answer for an entry: yes when the image is newer or -f was given.
bool DefaultsToYes(base::RunFlags flags, const FirmwareEntry& entry);

// The entries that an update with `flags` flashes without asking, as a silent one does: each that
// names an image and whose default answer is yes, in the order the loop comes to them.
std::vector<EntryIndex> PlanUpdate(base::RunFlags flags, const AdapterList& adapters);

// The default is yes when the image is newer or -f was given. Silent: the default, without a
// prompt. Otherwise the prompt and one line of `input`.
UpdateAnswer AskUpdate(ui::UserInterface* ui, base::RunFlags flags, const FirmwareEntry& entry,
                       ByteSource input);

// Image paths are `firmware_directory` joined with each entry's file name.
// 0 when an adapter was updated and no flash failed, NOTHING_UPDATED when none was, otherwise
// the last failed flash's code (also after a quit answer). What became of each entry goes into
// `*outcome` when one is given.
int32_t UpdateAdapters(ui::UserInterface* ui, vendor::Binding* binding, base::RunFlags flags,
                       const AdapterList& adapters, const char16_t* firmware_directory,
                       ByteSource input, UpdateOutcome* outcome = nullptr);

}  // namespace firmware

#endif  // FLINTMERE_FIRMWARE_UPDATE_H_
