// The simulated library's image files: header, checksum and payload.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sim/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sim::ImageHeader header;
  std::string problem;
  if (!sim::ParseImage(std::string_view(reinterpret_cast<const char*>(data), size), &header,
                       &problem) &&
      problem.empty()) {
    abort();  // a refusal always says why
  }
  return 0;
}
