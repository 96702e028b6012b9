// The XML discovery report handed to the simulated library, in UTF-8 or UTF-16, from anywhere.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "sim/report.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<sim::ReportAdapter> adapters;
  sim::Status status = sim::ReadReport(std::string_view(reinterpret_cast<const char*>(data), size),
                                       "report.xml", &adapters);
  if (!status.Ok() && status.detail.empty()) {
    abort();  // a refusal always says why
  }
  return 0;
}
