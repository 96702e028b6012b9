/*
 * Turns the text that describes simulated adapters into a Description, or into a failure that
 * names the file label and line. Lines are taken in order: a global setting may come before the
 * first [adapter] line, and each later key belongs to the adapter opened last. An adapter is
 * checked as a whole when the next section starts or the text ends, since only then is it known
 * which keys are missing. The first error ends the parse, and the caller's Description is replaced
 * only after a complete success.
 */
#include "sim/description.h"

#include <set>
#include <unordered_map>

#include "sim/text.h"

namespace sim {
namespace {

constexpr std::size_t kMaxFileNameUnits = 1023;  // what a FirmwareEntry.file_name holds

// Bytes from 0x80 up pass, as they belong to UTF-8 sequences. The cast matters where char is
// signed: such bytes would be negative and count as below 0x20.
bool HasControlCharacter(std::string_view text) {
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      return true;
    }
  }
  return false;
}

// Serves one parse: the sets of seen keys and addresses start empty and are not reset for a second
// text.
class DescriptionParser {
 public:
  DescriptionParser(const std::string& label, Description* out) : label_(label), out_(out) {}

  Status Parse(std::string_view content) {
    const std::vector<std::string_view> lines = SplitLines(content);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      line_ = static_cast<int>(i) + 1;
      // Tested on the whole line before anything else, so comments must be valid UTF-8 too.
      if (FindInvalidUtf8(lines[i]) != std::string_view::npos) {
        return Error("the line is not valid UTF-8");
      }
      Status status = ParseLine(Trim(lines[i]));
      if (!status.Ok()) {
        return status;
      }
    }
    // No section line follows the last adapter, so it is checked here. A text without adapters
    // passes.
    return FinishAdapter();
  }

 private:
  Status Error(const std::string& message) const { return ErrorAt(line_, message); }

  // Takes the line explicitly for faults found late: when an incomplete adapter is noticed, line_
  // has already moved on to a later line.
  Status ErrorAt(int line, const std::string& message) const {
    return Failure(code::kDescriptionMalformed,
                   label_ + " line " + std::to_string(line) + ": " + message);
  }

  Status ParseLine(std::string_view line) {
    if (line.empty() || line.front() == '#') {
      return {};
    }
    if (line.front() == '[') {
      if (line != "[adapter]") {
        return Error("unknown section " + Quoted(line) + "; only [adapter] is known");
      }
      // Must run before the new adapter is added and the keys are cleared, because it looks at the
      // last adapter and at seen_keys_.
      Status status = FinishAdapter();
      if (!status.Ok()) {
        return status;
      }
      out_->adapters.emplace_back();
      out_->adapters.back().line = line_;
      seen_keys_.clear();
      return {};
    }
    // The first colon splits the line, so a value may hold more of them: "address: 0000:03:00.0"
    // gives the value "0000:03:00.0".
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
      return Error("expected \"key: value\", a comment (#) or [adapter], found " + Quoted(line));
    }
    const std::string key(Trim(line.substr(0, colon)));
    const std::string_view value = Trim(line.substr(colon + 1));
    // Done before the key is looked at, so it covers global settings, adapter keys and firmware
    // lines alike.
    if (HasControlCharacter(value)) {
      return Error("the value of " + Quoted(key) + " contains a control character");
    }
    if (out_->adapters.empty()) {
      return ParseGlobal(key, value);
    }
    return ParseAdapterKey(key, value, &out_->adapters.back());
  }

  Status ParseGlobal(const std::string& key, std::string_view value) {
    if (!IEqualsAscii(key, "flash-delay-ms")) {
      return Error("unknown setting " + Quoted(key) +
                   " (adapter keys belong after an [adapter] line)");
    }
    if (seen_delay_) {
      return Error("flash-delay-ms is given twice");
    }
    seen_delay_ = true;
    std::uint32_t delay = 0;
    if (!ParseDecimalU32(value, &delay) || delay > kMaxFlashDelayMs) {
      return Error("flash-delay-ms must be a whole number of milliseconds from 0 to " +
                   std::to_string(kMaxFlashDelayMs) + ", found " + Quoted(value));
    }
    out_->flash_delay_ms = delay;
    return {};
  }

  // Handles a line after an [adapter] line. Firmware may repeat and has its own duplicate checks;
  // the other keys may appear once per adapter.
  Status ParseAdapterKey(const std::string& key, std::string_view value,
                         DescribedAdapter* adapter) {
    if (IEqualsAscii(key, "flash-delay-ms")) {
      return Error("flash-delay-ms is a global setting: put it before the first [adapter]");
    }
    if (IEqualsAscii(key, "firmware")) {
      return ParseFirmware(value, adapter);
    }
    static const char* const kSingleKeys[] = {"name",   "location", "slot",  "mac",
                                              "pci-id", "address",  "flags", "fail"};
    // Holds the table's spelling of the key, so that "Name" and "name" count as the same key here
    // and FinishAdapter finds it under the lower-case name.
    std::string canonical;
    for (const char* known : kSingleKeys) {
      if (IEqualsAscii(key, known)) {
        canonical = known;
      }
    }
    if (canonical.empty()) {
      return Error("unknown key " + Quoted(key));
    }
    // Recorded before the value is parsed. That does no harm, because a bad value ends the whole
    // parse.
    if (!seen_keys_.insert(canonical).second) {
      return Error(canonical + " is given twice for this adapter");
    }
    if (canonical == "name") {
      if (value.empty()) {
        return Error("the adapter name is empty");
      }
      adapter->name = std::string(value);
    } else if (canonical == "location") {
      adapter->location = std::string(value);
    } else if (canonical == "slot") {
      adapter->slot = std::string(value);
    } else if (canonical == "mac") {
      adapter->mac = std::string(value);
    } else if (canonical == "pci-id") {
      if (!ParsePciIds(value, ' ', &adapter->pci_ids)) {
        return Error(
            "pci-id must be four hexadecimal ids of up to four digits (vendor device "
            "subsystem-vendor subsystem-device), found " +
            Quoted(value));
      }
    } else if (canonical == "address") {
      if (!ParsePciAddress(value, &adapter->address)) {
        return Error(
            "address must be segment:bus:device.function in hexadecimal, such as "
            "0000:03:00.0, found " +
            Quoted(value));
      }
    } else if (canonical == "flags") {
      return ParseFlags(value, adapter);
    } else {
      // What remains is "fail". A key added to kSingleKeys needs its own branch above, or its
      // value would be read as a result code.
      std::uint32_t fail_code = 0;
      // The upper limit is the largest int32_t, so the cast below keeps the value.
      if (!ParseDecimalU32(value, &fail_code) || fail_code == 0 || fail_code > 0x7FFFFFFF) {
        return Error("fail must be a result code from 1 to 2147483647, found " + Quoted(value));
      }
      adapter->fail_code = static_cast<std::int32_t>(fail_code);
      adapter->fail_line = line_;
    }
    return {};
  }

  // Combines the words with OR: "0x1 0x4" gives 5. "none" adds no bits but does not clear those of
  // other words, and an empty value gives 0.
  Status ParseFlags(std::string_view value, DescribedAdapter* adapter) {
    std::uint32_t flags = 0;
    while (!value.empty()) {
      std::size_t end = value.find_first_of(" \t");
      const std::string_view word = value.substr(0, end);
      std::uint32_t bits = 0;
      if (IEqualsAscii(word, "not-supported")) {
        flags |= kFlagNotSupported;
      } else if (IEqualsAscii(word, "none")) {
      } else if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X') &&
                 ParseHexU32(word.substr(2), 8, &bits)) {
        flags |= bits;
      } else {
        return Error("unknown flag " + Quoted(word) +
                     "; use not-supported, none or a hexadecimal value such as 0x00000001");
      }
      // After the last word end is npos, and substr would throw on that position, so the rest is
      // set to empty, which ends the loop.
      value = Trim(end == std::string_view::npos ? std::string_view() : value.substr(end));
    }
    adapter->flags = flags;
    return {};
  }

  Status ParseFirmware(std::string_view value, DescribedAdapter* adapter) {
    const std::size_t first = value.find('|');
    // Without a first bar, second becomes npos as well, so the test below catches both cases; it
    // also refuses a third bar.
    const std::size_t second = first == std::string_view::npos ? first : value.find('|', first + 1);
    if (second == std::string_view::npos || value.find('|', second + 1) != std::string_view::npos) {
      return Error("firmware must be \"type | installed version | image file\", found " +
                   Quoted(value));
    }
    DescribedFirmware firmware;
    firmware.line = line_;
    firmware.type = std::string(Trim(value.substr(0, first)));
    // In "NVM | 2.1.4 | nvm.img" the bars are at 4 and 12, so this takes 7 characters from
    // position 5 and trims them to "2.1.4".
    const std::string_view version = Trim(value.substr(first + 1, second - first - 1));
    firmware.image = std::string(Trim(value.substr(second + 1)));
    if (firmware.type.empty()) {
      return Error("the firmware type is empty");
    }
    if (!ParseVersion(version, &firmware.installed)) {
      return Error("the installed version must be major.minor.build, found " + Quoted(version));
    }
    if (!IsPlainFileName(firmware.image)) {
      return Error("the image must be a plain file name inside the firmware folder, found " +
                   Quoted(firmware.image));
    }
    // Counted in UTF-16 units, not UTF-8 bytes: a character above U+FFFF counts as two.
    if (ToUtf16(firmware.image).size() > kMaxFileNameUnits) {
      return Error("the image file name is longer than " + std::to_string(kMaxFileNameUnits) +
                   " characters");
    }
    // Type and image must each be unique within the adapter, ignoring ASCII case. Other adapters
    // may use the same ones.
    for (const DescribedFirmware& other : adapter->firmware) {
      if (IEqualsAscii(other.type, firmware.type)) {
        return Error("firmware type " + Quoted(firmware.type) + " is already listed on line " +
                     std::to_string(other.line));
      }
      if (IEqualsAscii(other.image, firmware.image)) {
        return Error("image " + Quoted(firmware.image) + " is already used on line " +
                     std::to_string(other.line) + " by this adapter");
      }
    }
    // Tested before the push, so the list never exceeds the limit.
    if (adapter->firmware.size() == kMaxFirmwarePerAdapter) {
      return Error("an adapter has at most " + std::to_string(kMaxFirmwarePerAdapter) +
                   " firmware types");
    }
    // The move comes last because the checks and messages above still read the fields.
    adapter->firmware.push_back(std::move(firmware));
    return {};
  }

  // Checks the adapter that is complete once the next one starts or the file ends.
  Status FinishAdapter() {
    // True at the first [adapter] line, when no earlier adapter needs checking.
    if (out_->adapters.empty()) {
      return {};
    }
    const DescribedAdapter& adapter = out_->adapters.back();
    for (const char* required : {"name", "pci-id", "address"}) {
      if (seen_keys_.count(required) == 0) {
        return ErrorAt(adapter.line,
                       "the adapter starting here has no " + std::string(required) + " line");
      }
    }
    // Every earlier adapter passed this check, so the map holds the first user of each.
    const auto inserted = address_lines_.emplace(adapter.address, adapter.line);
    // On a repeated address emplace keeps the old entry and returns it, which gives the message
    // the line of the first user.
    if (!inserted.second) {
      return ErrorAt(adapter.line, "the adapter starting here has address " +
                                       ToString(adapter.address) +
                                       ", already used by the adapter on line " +
                                       std::to_string(inserted.first->second));
    }
    return {};
  }

  // A reference, so the caller's label must outlive the parser.
  const std::string& label_;
  Description* out_;
  int line_ = 0;
  bool seen_delay_ = false;
  // Keys of the current adapter only; cleared at each [adapter] line.
  std::set<std::string> seen_keys_;
  // Covers the whole text. Hashing finds a repeated address without comparing every pair of
  // adapters.
  std::unordered_map<PciAddress, int, PciAddressHash> address_lines_;
};

}  // namespace

// Accepts a name that stays inside its folder: "nvm.img" passes, while "..", "a/b" and "C:x" do
// not. The characters Windows forbids are refused on every platform.
bool IsPlainFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") {
    return false;
  }
  for (char c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos) {
      return false;
    }
  }
  // Windows drops trailing dots and spaces, which would make two names one file.
  return name.back() != '.' && name.back() != ' ';
}

Status ParseDescription(std::string_view content, const std::string& file_label,
                        Description* description) {
  // Filled in place of the caller's object, which therefore keeps its old content when the parse
  // fails.
  Description parsed;
  DescriptionParser parser(file_label, &parsed);
  Status status = parser.Parse(content);
  if (status.Ok()) {
    *description = std::move(parsed);
  }
  return status;
}

}  // namespace sim
