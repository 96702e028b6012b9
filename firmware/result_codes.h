// The tool's own result codes. Codes of the vendor library pass through unchanged.
#ifndef FLINTMERE_FIRMWARE_RESULT_CODES_H_
#define FLINTMERE_FIRMWARE_RESULT_CODES_H_

#include <cstdint>

#include "vendor/vendor_binding.h"

namespace firmware {

constexpr int32_t DISCOVERY_REPORT_WRITTEN = 1;  // -d: the library wrote the report
constexpr int32_t REPORT_UPDATE_FAILED = 2;      // -u: the library's update failed
constexpr int32_t NOTHING_UPDATED = 3;
constexpr int32_t CHECK_UPDATE_AVAILABLE = 4;
constexpr int32_t CHECK_ALL_CURRENT = 5;
constexpr int32_t CHECK_INSTALLED_NEWER = 6;
constexpr int32_t VENDOR_NOT_AVAILABLE = vendor::VENDOR_NOT_AVAILABLE;  // 13
constexpr int32_t NO_MEMORY_FOR_ADAPTERS = 14;
constexpr int32_t IMAGE_PATH_TOO_LONG = 16;

}  // namespace firmware

#endif  // FLINTMERE_FIRMWARE_RESULT_CODES_H_
