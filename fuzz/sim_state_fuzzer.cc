// The simulated library's state file. A state that was read is written back after a flash, so
// what it writes must read back as the same state.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sim/state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sim::State state;
  sim::Status status = sim::ParseState(std::string_view(reinterpret_cast<const char*>(data), size),
                                       "state.txt", &state);
  if (!status.Ok()) {
    if (status.detail.empty()) {
      abort();  // a refusal always says why
    }
    return 0;
  }
  sim::State again;
  if (!sim::ParseState(sim::FormatState(state), "state.txt", &again).Ok() ||
      again.size() != state.size()) {
    abort();
  }
  for (size_t i = 0; i < state.size(); ++i) {
    if (again[i].address != state[i].address || again[i].type != state[i].type ||
        again[i].installed != state[i].installed) {
      abort();
    }
  }
  return 0;
}
