// The simulated library's description file, as an administrator might have edited it.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sim/description.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sim::Description description;
  sim::Status status = sim::ParseDescription(
      std::string_view(reinterpret_cast<const char*>(data), size), "adapters.txt", &description);
  if (!status.Ok() && status.detail.empty()) {
    abort();  // a refusal always says why
  }
  return 0;
}
