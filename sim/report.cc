#include "sim/report.h"

#include <unordered_map>

#include "sim/description.h"
#include "sim/text.h"
#include "sim/xml.h"

namespace sim {
namespace {

constexpr std::string_view kRoot = "discovery-report";
constexpr std::string_view kFormat = "1";

std::string attribute(std::string_view name, std::string_view value) {
  return " " + std::string(name) + "=\"" + xml_escape(value) + "\"";
}

// Converts a UTF-16 report (an editor's "Unicode" encoding) to UTF-8.
bool decode_utf16_report(std::string_view bytes, std::string* utf8) {
  const bool little_endian = static_cast<unsigned char>(bytes[0]) == 0xFF;
  if (bytes.size() % 2 != 0) {
    return false;
  }
  std::u16string units;
  units.reserve(bytes.size() / 2 - 1);
  for (std::size_t i = 2; i < bytes.size(); i += 2) {
    const auto first = static_cast<unsigned char>(bytes[i]);
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    units.push_back(little_endian ? static_cast<char16_t>(first | (second << 8))
                                  : static_cast<char16_t>((first << 8) | second));
  }
  return utf16_to_utf8(units, utf8);
}

class ReportReader {
 public:
  explicit ReportReader(const std::string& label) : label_(label) {}

  Status read(const XmlElement& root, std::vector<ReportAdapter>* adapters) {
    if (root.name != kRoot) {
      return error(root.line, "the root element is <" + root.name + ">, expected <" +
                                  std::string(kRoot) + ">");
    }
    const std::string* format = root.attribute("format");
    if (format == nullptr || *format != kFormat) {
      return error(root.line,
                   "<" + std::string(kRoot) + "> needs format=\"" + std::string(kFormat) + "\"");
    }
    std::vector<ReportAdapter> parsed;
    std::unordered_map<PciAddress, int, PciAddressHash> address_lines;
    for (const XmlElement& element : root.children) {
      if (element.name != "adapter") {
        return error(element.line, "unexpected element <" + element.name +
                                       ">; a report holds <adapter> elements");
      }
      ReportAdapter adapter;
      Status status = read_adapter(element, &adapter);
      if (!status.ok()) {
        return status;
      }
      const auto listed = address_lines.emplace(adapter.address, adapter.line);
      if (!listed.second) {
        return error(element.line, "adapter " + to_string(adapter.address) +
                                       " is already listed on line " +
                                       std::to_string(listed.first->second));
      }
      parsed.push_back(std::move(adapter));
    }
    *adapters = std::move(parsed);
    return {};
  }

 private:
  Status error(int line, const std::string& message) const {
    return failure(code::kReportInvalid, label_ + " line " + std::to_string(line) + ": " + message);
  }

  Status missing(const XmlElement& element, std::string_view name) const {
    return error(element.line, "<" + element.name + "> has no " + std::string(name) + " attribute");
  }

  Status read_adapter(const XmlElement& element, ReportAdapter* adapter) {
    adapter->line = element.line;
    const std::string* address = element.attribute("address");
    const std::string* ids = element.attribute("pci-id");
    if (address == nullptr) {
      return missing(element, "address");
    }
    if (ids == nullptr) {
      return missing(element, "pci-id");
    }
    if (!parse_pci_address(*address, &adapter->address)) {
      return error(element.line,
                   "address " + quoted(*address) + " is not segment:bus:device.function");
    }
    if (!parse_pci_ids(*ids, ':', &adapter->pci_ids)) {
      return error(element.line,
                   "pci-id " + quoted(*ids) + " is not four hexadecimal ids separated by colons");
    }
    if (const std::string* flags = element.attribute("flags")) {
      if (flags->size() < 3 || (*flags)[0] != '0' || (*flags)[1] != 'x' ||
          !parse_hex_u32(std::string_view(*flags).substr(2), 8, &adapter->flags)) {
        return error(element.line, "flags " + quoted(*flags) + " is not a hexadecimal value");
      }
    }
    static const struct {
      const char* name;
      std::string ReportAdapter::*field;
    } kTexts[] = {{"name", &ReportAdapter::name},
                  {"location", &ReportAdapter::location},
                  {"slot", &ReportAdapter::slot},
                  {"mac", &ReportAdapter::mac}};
    for (const auto& text : kTexts) {
      if (const std::string* value = element.attribute(text.name)) {
        adapter->*text.field = *value;
      }
    }
    for (const XmlElement& child : element.children) {
      if (child.name != "firmware") {
        return error(child.line, "unexpected element <" + child.name +
                                     ">; an adapter holds <firmware> elements");
      }
      if (adapter->firmware.size() == kMaxFirmwarePerAdapter) {
        return error(child.line, "an adapter has at most " +
                                     std::to_string(kMaxFirmwarePerAdapter) + " firmware types");
      }
      ReportFirmware firmware;
      Status status = read_firmware(child, &firmware);
      if (!status.ok()) {
        return status;
      }
      for (const ReportFirmware& other : adapter->firmware) {
        if (iequals_ascii(other.type, firmware.type)) {
          return error(child.line, "firmware type " + quoted(firmware.type) +
                                       " is already listed on line " + std::to_string(other.line));
        }
      }
      adapter->firmware.push_back(std::move(firmware));
    }
    return {};
  }

  Status read_firmware(const XmlElement& element, ReportFirmware* firmware) {
    firmware->line = element.line;
    if (!element.children.empty()) {
      return error(element.children.front().line, "<firmware> holds no elements");
    }
    const std::string* type = element.attribute("type");
    const std::string* image = element.attribute("image");
    const std::string* update = element.attribute("update");
    if (type == nullptr) {
      return missing(element, "type");
    }
    if (image == nullptr) {
      return missing(element, "image");
    }
    if (update == nullptr) {
      return missing(element, "update");
    }
    firmware->type = *type;
    firmware->image = *image;
    if (firmware->type.empty()) {
      return error(element.line, "the firmware type is empty");
    }
    if (!is_plain_file_name(firmware->image)) {
      return error(element.line, "image " + quoted(firmware->image) +
                                     " is not a plain file name inside the firmware folder");
    }
    if (*update == "yes") {
      firmware->update = true;
    } else if (*update != "no") {
      return error(element.line, "update must be \"yes\" or \"no\", found " + quoted(*update));
    }
    static const struct {
      const char* name;
      Version ReportFirmware::*field;
    } kVersions[] = {{"installed", &ReportFirmware::installed},
                     {"available", &ReportFirmware::available}};
    for (const auto& version : kVersions) {
      if (const std::string* value = element.attribute(version.name)) {
        if (!parse_version(*value, &(firmware->*version.field))) {
          return error(element.line, std::string(version.name) + " " + quoted(*value) +
                                         " is not major.minor.build");
        }
      }
    }
    if (const std::string* status = element.attribute("image-status")) {
      firmware->image_status = *status;
    }
    return {};
  }

  const std::string& label_;
};

}  // namespace

std::string write_report(const std::vector<ReportAdapter>& adapters) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!-- Discovery report of the Flintmere simulated vendor library.\n"
      "     Flashing from this report writes each firmware whose update attribute is yes.\n"
      "     Set it to yes or no to choose; leave the other attributes as they are. -->\n"
      "<discovery-report format=\"1\" generator=\"Flintmere simulated vendor library\">\n";
  for (const ReportAdapter& adapter : adapters) {
    xml += "  <adapter" + attribute("address", to_string(adapter.address)) +
           attribute("pci-id", to_string(adapter.pci_ids, ':')) + attribute("name", adapter.name) +
           attribute("location", adapter.location) + attribute("slot", adapter.slot) +
           attribute("mac", adapter.mac) + attribute("flags", "0x" + to_hex(adapter.flags, 8)) +
           attribute("supported", (adapter.flags & kFlagNotSupported) != 0 ? "no" : "yes");
    if (adapter.firmware.empty()) {
      xml += "/>\n";
      continue;
    }
    xml += ">\n";
    for (const ReportFirmware& firmware : adapter.firmware) {
      xml += "    <firmware" + attribute("type", firmware.type) +
             attribute("image", firmware.image) +
             attribute("installed", to_string(firmware.installed)) +
             attribute("available", to_string(firmware.available)) +
             attribute("image-status", firmware.image_status) +
             attribute("update", firmware.update ? "yes" : "no") + "/>\n";
    }
    xml += "  </adapter>\n";
  }
  xml += "</discovery-report>\n";
  return xml;
}

Status read_report(std::string_view bytes, const std::string& file_label,
                   std::vector<ReportAdapter>* adapters) {
  std::string converted;
  if (bytes.size() >= 2 && ((static_cast<unsigned char>(bytes[0]) == 0xFF &&
                             static_cast<unsigned char>(bytes[1]) == 0xFE) ||
                            (static_cast<unsigned char>(bytes[0]) == 0xFE &&
                             static_cast<unsigned char>(bytes[1]) == 0xFF))) {
    if (!decode_utf16_report(bytes, &converted)) {
      return failure(code::kReportInvalid, file_label + ": the UTF-16 text is not valid");
    }
    bytes = converted;
  }
  XmlElement root;
  std::string error;
  if (!parse_xml(bytes, &root, &error)) {
    return failure(code::kReportInvalid, file_label + " " + error);
  }
  return ReportReader(file_label).read(root, adapters);
}

}  // namespace sim
