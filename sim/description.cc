#include "sim/description.h"

#include <set>
#include <unordered_map>

#include "sim/text.h"

namespace sim {
namespace {

constexpr std::size_t kMaxFileNameUnits = 1023;  // what a FirmwareEntry.file_name holds

bool has_control_character(std::string_view text) {
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      return true;
    }
  }
  return false;
}

class DescriptionParser {
 public:
  DescriptionParser(const std::string& label, Description* out) : label_(label), out_(out) {}

  Status parse(std::string_view content) {
    const std::vector<std::string_view> lines = split_lines(content);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      line_ = static_cast<int>(i) + 1;
      if (find_invalid_utf8(lines[i]) != std::string_view::npos) {
        return error("the line is not valid UTF-8");
      }
      Status status = parse_line(trim(lines[i]));
      if (!status.ok()) {
        return status;
      }
    }
    return finish_adapter();
  }

 private:
  Status error(const std::string& message) const { return error_at(line_, message); }

  Status error_at(int line, const std::string& message) const {
    return failure(code::kDescriptionMalformed,
                   label_ + " line " + std::to_string(line) + ": " + message);
  }

  Status parse_line(std::string_view line) {
    if (line.empty() || line.front() == '#') {
      return {};
    }
    if (line.front() == '[') {
      if (line != "[adapter]") {
        return error("unknown section " + quoted(line) + "; only [adapter] is known");
      }
      Status status = finish_adapter();
      if (!status.ok()) {
        return status;
      }
      out_->adapters.emplace_back();
      out_->adapters.back().line = line_;
      seen_keys_.clear();
      return {};
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
      return error("expected \"key: value\", a comment (#) or [adapter], found " + quoted(line));
    }
    const std::string key(trim(line.substr(0, colon)));
    const std::string_view value = trim(line.substr(colon + 1));
    if (has_control_character(value)) {
      return error("the value of " + quoted(key) + " contains a control character");
    }
    if (out_->adapters.empty()) {
      return parse_global(key, value);
    }
    return parse_adapter_key(key, value, &out_->adapters.back());
  }

  Status parse_global(const std::string& key, std::string_view value) {
    if (!iequals_ascii(key, "flash-delay-ms")) {
      return error("unknown setting " + quoted(key) +
                   " (adapter keys belong after an [adapter] line)");
    }
    if (seen_delay_) {
      return error("flash-delay-ms is given twice");
    }
    seen_delay_ = true;
    std::uint32_t delay = 0;
    if (!parse_decimal_u32(value, &delay) || delay > kMaxFlashDelayMs) {
      return error("flash-delay-ms must be a whole number of milliseconds from 0 to " +
                   std::to_string(kMaxFlashDelayMs) + ", found " + quoted(value));
    }
    out_->flash_delay_ms = delay;
    return {};
  }

  Status parse_adapter_key(const std::string& key, std::string_view value,
                           DescribedAdapter* adapter) {
    if (iequals_ascii(key, "flash-delay-ms")) {
      return error("flash-delay-ms is a global setting: put it before the first [adapter]");
    }
    if (iequals_ascii(key, "firmware")) {
      return parse_firmware(value, adapter);
    }
    static const char* const kSingleKeys[] = {"name",   "location", "slot",  "mac",
                                              "pci-id", "address",  "flags", "fail"};
    std::string canonical;
    for (const char* known : kSingleKeys) {
      if (iequals_ascii(key, known)) {
        canonical = known;
      }
    }
    if (canonical.empty()) {
      return error("unknown key " + quoted(key));
    }
    if (!seen_keys_.insert(canonical).second) {
      return error(canonical + " is given twice for this adapter");
    }
    if (canonical == "name") {
      if (value.empty()) {
        return error("the adapter name is empty");
      }
      adapter->name = std::string(value);
    } else if (canonical == "location") {
      adapter->location = std::string(value);
    } else if (canonical == "slot") {
      adapter->slot = std::string(value);
    } else if (canonical == "mac") {
      adapter->mac = std::string(value);
    } else if (canonical == "pci-id") {
      if (!parse_pci_ids(value, ' ', &adapter->pci_ids)) {
        return error(
            "pci-id must be four hexadecimal ids of up to four digits (vendor device "
            "subsystem-vendor subsystem-device), found " +
            quoted(value));
      }
    } else if (canonical == "address") {
      if (!parse_pci_address(value, &adapter->address)) {
        return error(
            "address must be segment:bus:device.function in hexadecimal, such as "
            "0000:03:00.0, found " +
            quoted(value));
      }
    } else if (canonical == "flags") {
      return parse_flags(value, adapter);
    } else {
      std::uint32_t fail_code = 0;
      if (!parse_decimal_u32(value, &fail_code) || fail_code == 0 || fail_code > 0x7FFFFFFF) {
        return error("fail must be a result code from 1 to 2147483647, found " + quoted(value));
      }
      adapter->fail_code = static_cast<std::int32_t>(fail_code);
      adapter->fail_line = line_;
    }
    return {};
  }

  Status parse_flags(std::string_view value, DescribedAdapter* adapter) {
    std::uint32_t flags = 0;
    while (!value.empty()) {
      std::size_t end = value.find_first_of(" \t");
      const std::string_view word = value.substr(0, end);
      std::uint32_t bits = 0;
      if (iequals_ascii(word, "not-supported")) {
        flags |= kFlagNotSupported;
      } else if (iequals_ascii(word, "none")) {
      } else if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X') &&
                 parse_hex_u32(word.substr(2), 8, &bits)) {
        flags |= bits;
      } else {
        return error("unknown flag " + quoted(word) +
                     "; use not-supported, none or a hexadecimal value such as 0x00000001");
      }
      value = trim(end == std::string_view::npos ? std::string_view() : value.substr(end));
    }
    adapter->flags = flags;
    return {};
  }

  Status parse_firmware(std::string_view value, DescribedAdapter* adapter) {
    const std::size_t first = value.find('|');
    const std::size_t second = first == std::string_view::npos ? first : value.find('|', first + 1);
    if (second == std::string_view::npos || value.find('|', second + 1) != std::string_view::npos) {
      return error("firmware must be \"type | installed version | image file\", found " +
                   quoted(value));
    }
    DescribedFirmware firmware;
    firmware.line = line_;
    firmware.type = std::string(trim(value.substr(0, first)));
    const std::string_view version = trim(value.substr(first + 1, second - first - 1));
    firmware.image = std::string(trim(value.substr(second + 1)));
    if (firmware.type.empty()) {
      return error("the firmware type is empty");
    }
    if (!parse_version(version, &firmware.installed)) {
      return error("the installed version must be major.minor.build, found " + quoted(version));
    }
    if (!is_plain_file_name(firmware.image)) {
      return error("the image must be a plain file name inside the firmware folder, found " +
                   quoted(firmware.image));
    }
    if (to_utf16(firmware.image).size() > kMaxFileNameUnits) {
      return error("the image file name is longer than " + std::to_string(kMaxFileNameUnits) +
                   " characters");
    }
    for (const DescribedFirmware& other : adapter->firmware) {
      if (iequals_ascii(other.type, firmware.type)) {
        return error("firmware type " + quoted(firmware.type) + " is already listed on line " +
                     std::to_string(other.line));
      }
      if (iequals_ascii(other.image, firmware.image)) {
        return error("image " + quoted(firmware.image) + " is already used on line " +
                     std::to_string(other.line) + " by this adapter");
      }
    }
    if (adapter->firmware.size() == kMaxFirmwarePerAdapter) {
      return error("an adapter has at most " + std::to_string(kMaxFirmwarePerAdapter) +
                   " firmware types");
    }
    adapter->firmware.push_back(std::move(firmware));
    return {};
  }

  // Checks the adapter that is complete once the next one starts or the file ends.
  Status finish_adapter() {
    if (out_->adapters.empty()) {
      return {};
    }
    const DescribedAdapter& adapter = out_->adapters.back();
    for (const char* required : {"name", "pci-id", "address"}) {
      if (seen_keys_.count(required) == 0) {
        return error_at(adapter.line,
                        "the adapter starting here has no " + std::string(required) + " line");
      }
    }
    // Every earlier adapter passed this check, so the map holds the first user of each.
    const auto inserted = address_lines_.emplace(adapter.address, adapter.line);
    if (!inserted.second) {
      return error_at(adapter.line, "the adapter starting here has address " +
                                        to_string(adapter.address) +
                                        ", already used by the adapter on line " +
                                        std::to_string(inserted.first->second));
    }
    return {};
  }

  const std::string& label_;
  Description* out_;
  int line_ = 0;
  bool seen_delay_ = false;
  std::set<std::string> seen_keys_;
  std::unordered_map<PciAddress, int, PciAddressHash> address_lines_;
};

}  // namespace

bool is_plain_file_name(std::string_view name) {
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

Status parse_description(std::string_view content, const std::string& file_label,
                         Description* description) {
  Description parsed;
  DescriptionParser parser(file_label, &parsed);
  Status status = parser.parse(content);
  if (status.ok()) {
    *description = std::move(parsed);
  }
  return status;
}

}  // namespace sim
