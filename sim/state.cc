#include "sim/state.h"

#include <unordered_set>

#include "sim/text.h"

namespace sim {
namespace {

// Address and firmware type, the type folded to lower case as types compare.
std::string entry_key(const PciAddress& address, std::string_view type) {
  std::string key = to_string(address);
  key.push_back('|');
  for (char c : type) {
    key.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return key;
}

}  // namespace

Status parse_state(std::string_view content, const std::string& file_label, State* state) {
  State parsed;
  std::unordered_set<std::string> seen;
  const std::vector<std::string_view> lines = split_lines(content);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int line_number = static_cast<int>(i) + 1;
    auto error = [&](const std::string& message) {
      return failure(code::kStateMalformed,
                     file_label + " line " + std::to_string(line_number) + ": " + message);
    };
    const std::string_view line = trim(lines[i]);
    if (line.empty() || line.front() == '#') {
      continue;
    }
    if (find_invalid_utf8(line) != std::string_view::npos) {
      return error("the line is not valid UTF-8");
    }
    const std::size_t first = line.find('|');
    const std::size_t second = first == std::string_view::npos ? first : line.find('|', first + 1);
    if (second == std::string_view::npos || line.find('|', second + 1) != std::string_view::npos) {
      return error("expected \"address | firmware type | version\", found " + quoted(line));
    }
    StateEntry entry;
    const std::string_view address = trim(line.substr(0, first));
    entry.type = std::string(trim(line.substr(first + 1, second - first - 1)));
    const std::string_view version = trim(line.substr(second + 1));
    if (!parse_pci_address(address, &entry.address)) {
      return error("the address must be segment:bus:device.function, found " + quoted(address));
    }
    if (entry.type.empty()) {
      return error("the firmware type is empty");
    }
    if (!parse_version(version, &entry.installed)) {
      return error("the version must be major.minor.build, found " + quoted(version));
    }
    if (!seen.insert(entry_key(entry.address, entry.type)).second) {
      return error(to_string(entry.address) + " " + entry.type + " is listed twice");
    }
    parsed.push_back(std::move(entry));
  }
  *state = std::move(parsed);
  return {};
}

std::string format_state(const State& state) {
  std::string text =
      "# Installed firmware recorded by the simulated vendor library after each flash.\n"
      "# Delete this file to return to the versions in adapters.txt.\n"
      "# address | firmware type | installed version\n";
  for (const StateEntry& entry : state) {
    text +=
        to_string(entry.address) + " | " + entry.type + " | " + to_string(entry.installed) + "\n";
  }
  return text;
}

const StateEntry* find_state(const State& state, const PciAddress& address, std::string_view type) {
  for (const StateEntry& entry : state) {
    if (entry.address == address && iequals_ascii(entry.type, type)) {
      return &entry;
    }
  }
  return nullptr;
}

void record_state(State* state, const PciAddress& address, const std::string& type,
                  const Version& installed) {
  for (StateEntry& entry : *state) {
    if (entry.address == address && iequals_ascii(entry.type, type)) {
      entry.installed = installed;
      return;
    }
  }
  state->push_back(StateEntry{address, type, installed});
}

StateIndex::StateIndex(const State& state) {
  entries_.reserve(state.size());
  for (const StateEntry& entry : state) {
    entries_.emplace(entry_key(entry.address, entry.type), &entry);  // the first, as find_state
  }
}

const StateEntry* StateIndex::find(const PciAddress& address, std::string_view type) const {
  const auto found = entries_.find(entry_key(address, type));
  return found == entries_.end() ? nullptr : found->second;
}

}  // namespace sim
