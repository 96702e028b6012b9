/*
 * Parses, formats, searches and updates the list of installed firmware versions. ParseState yields
 * at most one entry per address and type, and RecordState keeps it so by updating a match in place
 * and appending only when there is none. ParseState and StateIndex identify entries by the string
 * from EntryKey, while FindState and RecordState scan the list and compare the fields, so both
 * ways of matching must agree on ignoring ASCII case.
 */
#include "sim/state.h"

#include <unordered_set>

#include "sim/text.h"

namespace sim {
namespace {

// Address and firmware type, the type folded to lower case as types compare.
std::string EntryKey(const PciAddress& address, std::string_view type) {
  // Address 0000:03:00.0 with type "NVM" gives "0000:03:00.0|nvm". Only A to Z are folded, so the
  // bytes of longer UTF-8 sequences pass through unchanged.
  std::string key = ToString(address);
  key.push_back('|');
  for (char c : type) {
    key.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return key;
}

}  // namespace

Status ParseState(std::string_view content, const std::string& file_label, State* state) {
  // Entries gather in a local list that is moved to *state only after the last line has passed, so
  // a failed parse leaves the caller's list as it was.
  State parsed;
  std::unordered_set<std::string> seen;
  const std::vector<std::string_view> lines = SplitLines(content);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Blank and comment lines are counted too, so the number matches what an editor shows.
    const int line_number = static_cast<int>(i) + 1;
    auto error = [&](const std::string& message) {
      return Failure(code::kStateMalformed,
                     file_label + " line " + std::to_string(line_number) + ": " + message);
    };
    const std::string_view line = Trim(lines[i]);
    if (line.empty() || line.front() == '#') {
      continue;
    }
    if (FindInvalidUtf8(line) != std::string_view::npos) {
      return error("the line is not valid UTF-8");
    }
    const std::size_t first = line.find('|');
    // Without a first bar, second becomes npos as well, so the next test refuses lines with no
    // bar, with one ("0000:03:00.0 | NVM") and with three or more.
    const std::size_t second = first == std::string_view::npos ? first : line.find('|', first + 1);
    if (second == std::string_view::npos || line.find('|', second + 1) != std::string_view::npos) {
      return error("expected \"address | firmware type | version\", found " + Quoted(line));
    }
    StateEntry entry;
    const std::string_view address = Trim(line.substr(0, first));
    // In "0000:03:00.0 | NVM | 1.0.0" the bars are at 13 and 19, so the length is 5 and " NVM " is
    // trimmed to "NVM".
    entry.type = std::string(Trim(line.substr(first + 1, second - first - 1)));
    const std::string_view version = Trim(line.substr(second + 1));
    if (!ParsePciAddress(address, &entry.address)) {
      return error("the address must be segment:bus:device.function, found " + Quoted(address));
    }
    if (entry.type.empty()) {
      return error("the firmware type is empty");
    }
    if (!ParseVersion(version, &entry.installed)) {
      return error("the version must be major.minor.build, found " + Quoted(version));
    }
    // The key is folded, so "NVM" and "nvm" at one address count as the same entry.
    if (!seen.insert(EntryKey(entry.address, entry.type)).second) {
      return error(ToString(entry.address) + " " + entry.type + " is listed twice");
    }
    parsed.push_back(std::move(entry));
  }
  *state = std::move(parsed);
  return {};
}

std::string FormatState(const State& state) {
  std::string text =
      "# Installed firmware recorded by the simulated vendor library after each flash.\n"
      "# Delete this file to return to the versions in adapters.txt.\n"
      "# address | firmware type | installed version\n";
  for (const StateEntry& entry : state) {
    text += ToString(entry.address) + " | " + entry.type + " | " + ToString(entry.installed) + "\n";
  }
  return text;
}

const StateEntry* FindState(const State& state, const PciAddress& address, std::string_view type) {
  for (const StateEntry& entry : state) {
    if (entry.address == address && IEqualsAscii(entry.type, type)) {
      return &entry;
    }
  }
  return nullptr;
}

void RecordState(State* state, const PciAddress& address, const std::string& type,
                 const Version& installed) {
  for (StateEntry& entry : *state) {
    if (entry.address == address && IEqualsAscii(entry.type, type)) {
      // Only the version changes; the entry keeps its place and the spelling of the type it was
      // first given.
      entry.installed = installed;
      return;
    }
  }
  state->push_back(StateEntry{address, type, installed});
}

StateIndex::StateIndex(const State& state) {
  entries_.reserve(state.size());
  for (const StateEntry& entry : state) {
    entries_.emplace(EntryKey(entry.address, entry.type), &entry);  // the first, as FindState
  }
}

const StateEntry* StateIndex::Find(const PciAddress& address, std::string_view type) const {
  const auto found = entries_.find(EntryKey(address, type));
  return found == entries_.end() ? nullptr : found->second;
}

}  // namespace sim
