/*
 * Runs the library's operations and turns their outcomes into plain result codes, remembering why
 * the last failure happened. The operation methods pass a lambda to Run, which converts exceptions
 * to codes and stores the code and detail of any failure. TextForCode compares the code it is
 * given with that stored pair, so the detail has to be fetched before another failure or a Reset
 * replaces it.
 */
#include "sim/simulator.h"

#include <new>

#include "sim/operations.h"
#include "sim/text.h"

namespace sim {

template <typename Operation>
std::int32_t Simulator::Run(Operation operation) {
  Status status;
  try {
    status = operation();
  } catch (const std::bad_alloc&) {
    status = Status{code::kOutOfMemory, std::string()};
  } catch (...) {
    status = Status{code::kInternalError, std::string()};
  }
  // A success leaves the stored failure alone, so its detail can still be fetched after later
  // calls that succeed.
  if (!status.Ok()) {
    last_code_ = status.code;
    last_detail_ = std::move(status.detail);
  }
  return status.code;
}

void Simulator::Reset() {
  last_code_ = code::kOk;
  last_detail_.clear();
}

std::int32_t Simulator::GetAdapterInfo(AdapterInfo* records, std::int32_t* count,
                                       const char16_t* firmware_directory) {
  return Run([&] { return ListAdapters(records, count, firmware_directory); });
}

std::int32_t Simulator::Flash(const char16_t* image_path, std::int32_t force, std::int32_t segment,
                              std::int32_t bus, std::int32_t device, std::int32_t function) {
  return Run([&] { return FlashImage(image_path, force, segment, bus, device, function); });
}

std::int32_t Simulator::Discover(const char16_t* report_path, const char16_t* firmware_directory) {
  return Run([&] { return WriteDiscoveryReport(report_path, firmware_directory); });
}

std::int32_t Simulator::FlashFromReport(const char16_t* report_path,
                                        const char16_t* firmware_directory) {
  // The tool reads only 0, 1 and 2 from this entry point.
  const std::int32_t result = Run([&] { return FlashAsReported(report_path, firmware_directory); });
  if (result == code::kOk || result == code::kReportInvalid || result == code::kReportFlashFailed) {
    return result;
  }
  // Out of memory or an internal error, which the tool would misread.
  last_code_ = code::kReportInvalid;
  // Building the text may itself run out of memory. The detail is then cleared, so TextForCode
  // goes on to the fixed text instead of showing the detail Run stored for the original code.
  try {
    const char* cause = GenericText(result);
    last_detail_ = Failure(code::kReportInvalid, cause != nullptr ? cause : "").detail;
  } catch (...) {
    last_detail_.clear();
  }
  return code::kReportInvalid;
}

const char16_t* Simulator::TextForCode(std::int32_t code) {
  try {
    std::string text;
    if (code == last_code_ && !last_detail_.empty()) {
      text = last_detail_;
    } else if (const char* fixed = GenericText(code)) {
      text = fixed;
    } else {
      text = "Unknown result code " + std::to_string(code);
    }
    text_ = ToUtf16(text);
    return text_.c_str();
  } catch (...) {
    // A literal needs no allocation, so it can be returned even when memory has run out.
    return u"Not enough memory in the simulated vendor library";
  }
}

}  // namespace sim
