// The update loop: the default mode, interactive or silent (-s).
#ifndef FLINTMERE_FIRMWARE_UPDATE_H_
#define FLINTMERE_FIRMWARE_UPDATE_H_

#include <cstdint>

#include "app/command_line.h"
#include "firmware/answer.h"
#include "ui/user_interface.h"
#include "vendor/oem_abi.h"

namespace firmware {

// The default is yes when the image is newer or -f was given. Silent: the default, without a
// prompt. Otherwise the prompt and one line of `input`.
UpdateAnswer AskUpdate(ui::UserInterface* ui, app::RunFlags flags, const AdapterInfo* adapters,
                       int32_t adapter, uint32_t entry, ByteSource input);

// 0 when an adapter was updated and no flash failed, NOTHING_UPDATED when none was, otherwise
// the last failed flash's code (also after a quit answer).
int32_t UpdateAdapters(ui::UserInterface* ui, app::RunFlags flags, int32_t count,
                       const AdapterInfo* adapters, ByteSource input);

inline int32_t UpdateAdapters(ui::UserInterface* ui, app::RunFlags flags, int32_t count,
                              const AdapterInfo* adapters) {
  return UpdateAdapters(ui, flags, count, adapters, StandardInput());
}

}  // namespace firmware

#endif  // FLINTMERE_FIRMWARE_UPDATE_H_
