// Interrupts during the modes that write firmware: a flash always runs to its end, and the
// interrupt is acted on after it.
#ifndef FLINTMERE_FIRMWARE_INTERRUPTION_H_
#define FLINTMERE_FIRMWARE_INTERRUPTION_H_

#include <cstdint>

#include "platform/interrupt.h"
#include "ui/user_interface.h"

namespace firmware {

// True once an interrupt has been requested. The first time it is seen, says so on console
// and log.
bool Interrupted(ui::UserInterface* ui);

// Whether Interrupted has said so in this run.
bool InterruptWasReported();

// Runs `write`, a call that writes firmware, marked as such for the system's forced ends.
template <typename Write>
int32_t WhileWritingFirmware(Write write) {
  platform::SetWritingFirmware(true);
  int32_t result = write();
  platform::SetWritingFirmware(false);
  return result;
}

}  // namespace firmware

#endif  // FLINTMERE_FIRMWARE_INTERRUPTION_H_
