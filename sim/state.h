// The state file (FW/state.txt): the installed version of every firmware a simulated flash
// has written, so that the next process sees it. One "address | type | version" per line.
#ifndef FLINTMERE_SIM_STATE_H_
#define FLINTMERE_SIM_STATE_H_

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sim/model.h"
#include "sim/results.h"

namespace sim {

struct StateEntry {
  PciAddress address;
  std::string type;
  Version installed;
};

using State = std::vector<StateEntry>;

// A malformed file yields code::kStateMalformed naming the file and the line.
Status ParseState(std::string_view content, const std::string& file_label, State* state);
std::string FormatState(const State& state);

// Firmware types compare without regard to ASCII case, as everywhere in this library.
const StateEntry* FindState(const State& state, const PciAddress& address, std::string_view type);
void RecordState(State* state, const PciAddress& address, const std::string& type,
                 const Version& installed);

// FindState in constant time, for many look-ups in one state. It refers to the entries of
// state, so it is valid while state is neither changed nor destroyed.
class StateIndex {
 public:
  explicit StateIndex(const State& state);
  const StateEntry* Find(const PciAddress& address, std::string_view type) const;

 private:
  std::unordered_map<std::string, const StateEntry*> entries_;
};

}  // namespace sim

#endif  // FLINTMERE_SIM_STATE_H_
