/*
 * Reports a requested interrupt to callers, with one process-wide flag, set once and never
 * cleared, so the notice prints a single time.
 */
#include "firmware/interruption.h"

namespace firmware {

namespace {

bool reported = false;

}  // namespace

bool InterruptWasReported() {
  return reported;
}

bool Interrupted(ui::UserInterface* ui) {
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
