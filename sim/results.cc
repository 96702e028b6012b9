/*
 * Gives each result code its fixed English sentence and builds failure Status values from a code
 * plus details of the case. Failure takes its opening words from GenericText, so a code reads the
 * same wherever it is reported.
 */
#include "sim/results.h"

namespace sim {

// The texts are string literals: they stay valid for the whole run and must not be freed. A new
// code needs a case here, or callers get nullptr for it.
const char* GenericText(std::int32_t result) {
  switch (result) {
    case code::kOk:
      return "The operation completed successfully";
    case code::kReportInvalid:
      return "The discovery report cannot be read, is malformed or does not match these "
             "adapters; nothing was flashed";
    case code::kReportFlashFailed:
      return "One or more flashes directed by the discovery report failed";
    case code::kToolEntryPointMissing:
      return "An entry point of the vendor library is not available";
    case code::kToolOutOfMemory:
      return "Not enough memory for the adapter records";
    case code::kBadArgument:
      return "The simulated vendor library was called with an invalid argument";
    case code::kDescriptionUnreadable:
      return "The adapter description file cannot be read";
    case code::kDescriptionMalformed:
      return "The adapter description file is malformed";
    case code::kStateUnreadable:
      return "The firmware state file cannot be read";
    case code::kStateMalformed:
      return "The firmware state file is malformed";
    case code::kStateWriteFailed:
      return "The firmware state file cannot be written; the flash was not recorded";
    case code::kUnknownAddress:
      return "No simulated adapter at this PCI address";
    case code::kImageNotOfAdapter:
      return "The image file is not one of this adapter's firmware images";
    case code::kImageUnreadable:
      return "The firmware image file cannot be read";
    case code::kImageDamaged:
      return "The firmware image file is damaged";
    case code::kImageWrongType:
      return "The firmware image is for another firmware type";
    case code::kImageNotNewer:
      return "Image not newer than installed firmware";
    case code::kSimulatedFailure:
      return "Simulated flash failure";
    case code::kReportWriteFailed:
      return "The discovery report cannot be written";
    case code::kOutOfMemory:
      return "Not enough memory in the simulated vendor library";
    case code::kInternalError:
      return "Internal error in the simulated vendor library";
    default:
      return nullptr;
  }
}

// Pass a code other than kOk; with kOk the returned Status would still answer true to Ok().
Status Failure(std::int32_t result, const std::string& particulars) {
  Status status;
  status.code = result;
  const char* text = GenericText(result);
  // An unlisted code still gets a text: 99 with the particulars "x" becomes "Result code 99: x".
  status.detail = text != nullptr ? text : "Result code " + std::to_string(result);
  // With no particulars the detail is the fixed text alone, without a dangling colon.
  if (!particulars.empty()) {
    status.detail += ": " + particulars;
  }
  return status;
}

}  // namespace sim
