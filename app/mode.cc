#include "app/mode.h"

#include <cstddef>

namespace app {

namespace {

constexpr size_t kModeCount = sizeof(kModes) / sizeof(kModes[0]);

constexpr bool RowsInModeOrder() {
  for (size_t i = 0; i < kModeCount; ++i) {
    if (static_cast<size_t>(kModes[i].mode) != i) {
      return false;
    }
  }
  return true;
}
static_assert(RowsInModeOrder(), "kModes lists the modes in their order, one row each");
static_assert(kModes[kModeCount - 1].option == 0,
              "the update loop, selected by no option, is last");

const ModeRow& RowOf(Mode mode) {
  return kModes[static_cast<size_t>(mode)];
}

}  // namespace

Mode SelectMode(base::RunFlags flags) {
  for (const ModeRow& row : kModes) {
    if ((flags & row.option) != 0) {
      return row.mode;
    }
  }
  return Mode::kUpdateAdapters;
}

bool WritesFirmware(Mode mode) {
  return RowOf(mode).writes_firmware;
}

const char* ModeName(Mode mode) {
  return RowOf(mode).name;
}

const char* ExitCodeName(Mode mode, int32_t code) {
  const ModeRow& row = RowOf(mode);
  bool modal = code >= base::DISCOVERY_REPORT_WRITTEN && code <= base::CHECK_INSTALLED_NEWER;
  bool given = !modal || (code >= row.first_code && code <= row.last_code);
  return given ? base::ResultCodeName(code) : nullptr;
}

}  // namespace app
