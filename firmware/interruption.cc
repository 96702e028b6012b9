#include "firmware/interruption.h"

namespace firmware {

bool Interrupted(ui::UserInterface* ui) {
  static bool reported = false;
  if (!platform::InterruptRequested()) {
    return false;
  }
  if (!reported) {
    reported = true;
    ui::PrintBoth(ui, u"The run was interrupted.  No further firmware will be written.\n");
  }
  return true;
}

}  // namespace firmware
