// Result codes of the simulated vendor library. 1 and 2 are what the tool expects from a
// flash directed by a report; 13 and 14 belong to the tool itself and are never returned.
#ifndef FLINTMERE_SIM_RESULTS_H_
#define FLINTMERE_SIM_RESULTS_H_

#include <cstdint>
#include <string>

namespace sim {

namespace code {
constexpr std::int32_t kOk = 0;
constexpr std::int32_t kReportInvalid = 1;
constexpr std::int32_t kReportFlashFailed = 2;
constexpr std::int32_t kToolEntryPointMissing = 13;
constexpr std::int32_t kToolOutOfMemory = 14;
constexpr std::int32_t kBadArgument = 20;
constexpr std::int32_t kDescriptionUnreadable = 21;
constexpr std::int32_t kDescriptionMalformed = 22;
constexpr std::int32_t kStateUnreadable = 23;
constexpr std::int32_t kStateMalformed = 24;
constexpr std::int32_t kStateWriteFailed = 25;
constexpr std::int32_t kUnknownAddress = 30;
constexpr std::int32_t kImageNotOfAdapter = 31;
constexpr std::int32_t kImageUnreadable = 32;
constexpr std::int32_t kImageDamaged = 33;
constexpr std::int32_t kImageWrongType = 34;
constexpr std::int32_t kImageNotNewer = 35;
constexpr std::int32_t kSimulatedFailure = 36;
constexpr std::int32_t kReportWriteFailed = 40;
constexpr std::int32_t kOutOfMemory = 50;
constexpr std::int32_t kInternalError = 51;
}  // namespace code

// The fixed text of a code, or nullptr for a code this library does not define.
const char* GenericText(std::int32_t code);

struct Status {
  std::int32_t code = code::kOk;
  std::string detail;  // what oem_text_for_error_code returns for code, right after it

  bool Ok() const { return code == code::kOk; }
};

// A failure whose text is the code's fixed text followed by the particulars.
Status Failure(std::int32_t code, const std::string& particulars);

}  // namespace sim

#endif  // FLINTMERE_SIM_RESULTS_H_
