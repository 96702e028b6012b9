// Every result code of the tool's own. Codes of the vendor library pass through unchanged;
// 13 to 18 are the tool's, and a vendor library must not return them.
#ifndef FLINTMERE_BASE_RESULT_CODES_H_
#define FLINTMERE_BASE_RESULT_CODES_H_

#include <cstdint>

namespace base {

// -d: the library wrote the discovery report.
constexpr int32_t DISCOVERY_REPORT_WRITTEN = 1;
// -u: the library's update from the report failed (it said 1 or 2).
constexpr int32_t REPORT_UPDATE_FAILED = 2;
// Update loop: nothing was updated, or quit before anything was.
constexpr int32_t NOTHING_UPDATED = 3;
// -n: an image is newer than the installed firmware.
constexpr int32_t CHECK_UPDATE_AVAILABLE = 4;
// -n: everything is current (also with no adapters).
constexpr int32_t CHECK_ALL_CURRENT = 5;
// -n: installed firmware is newer than its image, and nothing is out of date.
constexpr int32_t CHECK_INSTALLED_NEWER = 6;
// No vendor library, start-up failed, or the library lacks the entry point called.
constexpr int32_t VENDOR_NOT_AVAILABLE = 13;
// The adapter records could not be allocated.
constexpr int32_t NO_MEMORY_FOR_ADAPTERS = 14;
// An exception escaped a mode: the firmware update was not completed.
constexpr int32_t UNEXPECTED_ERROR = 15;
// Update loop: an image path did not fit its buffer, so that entry was not flashed.
constexpr int32_t IMAGE_PATH_TOO_LONG = 16;
// The command line was refused (not a help request): the usage text was shown.
constexpr int32_t INVALID_COMMAND_LINE = 17;
// A flashing mode found the machine-wide lock held by another run, so nothing was flashed.
constexpr int32_t ANOTHER_RUN_IN_PROGRESS = 18;

// Each code above by its name, for the run record: the names are the constants' own.
struct NamedResultCode {
  int32_t code;
  const char* name;
};
#define FLINTMERE_NAMED_CODE(constant) \
  { constant, #constant }
constexpr NamedResultCode kResultCodeNames[] = {
    FLINTMERE_NAMED_CODE(DISCOVERY_REPORT_WRITTEN), FLINTMERE_NAMED_CODE(REPORT_UPDATE_FAILED),
    FLINTMERE_NAMED_CODE(NOTHING_UPDATED),          FLINTMERE_NAMED_CODE(CHECK_UPDATE_AVAILABLE),
    FLINTMERE_NAMED_CODE(CHECK_ALL_CURRENT),        FLINTMERE_NAMED_CODE(CHECK_INSTALLED_NEWER),
    FLINTMERE_NAMED_CODE(VENDOR_NOT_AVAILABLE),     FLINTMERE_NAMED_CODE(NO_MEMORY_FOR_ADAPTERS),
    FLINTMERE_NAMED_CODE(UNEXPECTED_ERROR),         FLINTMERE_NAMED_CODE(IMAGE_PATH_TOO_LONG),
    FLINTMERE_NAMED_CODE(INVALID_COMMAND_LINE),     FLINTMERE_NAMED_CODE(ANOTHER_RUN_IN_PROGRESS),
};
#undef FLINTMERE_NAMED_CODE

// The name of `code`, or null for a code that is not the tool's. Codes 1 to 6 are named
// whatever the mode; only the mode that gives one makes it the tool's.
constexpr const char* ResultCodeName(int32_t code) {
  for (const NamedResultCode& named : kResultCodeNames) {
    if (named.code == code) {
      return named.name;
    }
  }
  return nullptr;
}

}  // namespace base

#endif  // FLINTMERE_BASE_RESULT_CODES_H_
