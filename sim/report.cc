/*
 * Writes the list of adapters and their firmware as an XML report and reads such a report back
 * after it may have been edited. Reading runs in stages: UTF-16 input is converted to UTF-8,
 * ParseXml builds the element tree, and ReportReader walks it from root to adapter to firmware.
 * The first problem ends the walk and travels up as a Status carrying the file label and line. The
 * caller's list is replaced only after the whole tree has passed, so a bad report never yields a
 * partial result.
 */
#include "sim/report.h"

#include <unordered_map>

#include "sim/description.h"
#include "sim/text.h"
#include "sim/xml.h"

namespace sim {
namespace {

// WriteReport spells the root name and the format number out in its own literal text, so a change
// here must be made there too, or the reader refuses reports just written.
constexpr std::string_view kRoot = "discovery-report";
constexpr std::string_view kFormat = "1";

// The leading space lets calls be chained directly after an element name. Only the value is
// escaped, so the name must already be valid XML.
std::string FormatAttribute(std::string_view name, std::string_view value) {
  return " " + std::string(name) + "=\"" + XmlEscape(value) + "\"";
}

// Converts a UTF-16 report (an editor's "Unicode" encoding) to UTF-8.
bool DecodeUtf16Report(std::string_view bytes, std::string* utf8) {
  // The caller has already found a byte order mark, so at least two bytes exist. FF first means
  // the low byte of each unit comes first.
  const bool little_endian = static_cast<unsigned char>(bytes[0]) == 0xFF;
  // An odd size would leave half a unit at the end, and the loop below would read one byte past
  // the data.
  if (bytes.size() % 2 != 0) {
    return false;
  }
  std::u16string units;
  // One unit less for the mark: 10 bytes hold the mark and 4 units of text.
  units.reserve(bytes.size() / 2 - 1);
  for (std::size_t i = 2; i < bytes.size(); i += 2) {
    const auto first = static_cast<unsigned char>(bytes[i]);
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    // '<' is 3C 00 in little-endian order and 00 3C in big-endian order; both give 0x003C.
    units.push_back(little_endian ? static_cast<char16_t>(first | (second << 8))
                                  : static_cast<char16_t>((first << 8) | second));
  }
  return Utf16ToUtf8(units, utf8);
}

// Checks one parsed report and fills the records from it. It keeps a reference to the label, not a
// copy, so the label must outlive the reader; ReadReport uses the reader within a single
// expression.
class ReportReader {
 public:
  explicit ReportReader(const std::string& label) : label_(label) {}

  Status Read(const XmlElement& root, std::vector<ReportAdapter>* adapters) {
    if (root.name != kRoot) {
      return Error(root.line, "the root element is <" + root.name + ">, expected <" +
                                  std::string(kRoot) + ">");
    }
    const std::string* format = root.Attribute("format");
    if (format == nullptr || *format != kFormat) {
      return Error(root.line,
                   "<" + std::string(kRoot) + "> needs format=\"" + std::string(kFormat) + "\"");
    }
    std::vector<ReportAdapter> parsed;
    // Maps each address to the line that first listed it. The key is the parsed address, so
    // "0000:03:00.0" and "03:00.0" count as the same adapter.
    std::unordered_map<PciAddress, int, PciAddressHash> address_lines;
    for (const XmlElement& element : root.children) {
      if (element.name != "adapter") {
        return Error(element.line, "unexpected element <" + element.name +
                                       ">; a report holds <adapter> elements");
      }
      ReportAdapter adapter;
      Status status = ReadAdapter(element, &adapter);
      if (!status.Ok()) {
        return status;
      }
      // emplace leaves an existing entry alone and returns it, which gives the error message the
      // earlier line. This must come before the adapter is moved into the list.
      const auto listed = address_lines.emplace(adapter.address, adapter.line);
      if (!listed.second) {
        return Error(element.line, "adapter " + ToString(adapter.address) +
                                       " is already listed on line " +
                                       std::to_string(listed.first->second));
      }
      parsed.push_back(std::move(adapter));
    }
    *adapters = std::move(parsed);
    return {};
  }

 private:
  // Puts the label and line in front of the message; Failure then adds the fixed text of the code
  // before both.
  Status Error(int line, const std::string& message) const {
    return Failure(code::kReportInvalid, label_ + " line " + std::to_string(line) + ": " + message);
  }

  Status Missing(const XmlElement& element, std::string_view name) const {
    return Error(element.line, "<" + element.name + "> has no " + std::string(name) + " attribute");
  }

  // Attributes not looked up here are ignored. One of them is "supported", which WriteReport
  // derives from the flags for people to read: editing it changes nothing.
  Status ReadAdapter(const XmlElement& element, ReportAdapter* adapter) {
    adapter->line = element.line;
    const std::string* address = element.Attribute("address");
    const std::string* ids = element.Attribute("pci-id");
    if (address == nullptr) {
      return Missing(element, "address");
    }
    if (ids == nullptr) {
      return Missing(element, "pci-id");
    }
    if (!ParsePciAddress(*address, &adapter->address)) {
      return Error(element.line,
                   "address " + Quoted(*address) + " is not segment:bus:device.function");
    }
    if (!ParsePciIds(*ids, ':', &adapter->pci_ids)) {
      return Error(element.line,
                   "pci-id " + Quoted(*ids) + " is not four hexadecimal ids separated by colons");
    }
    // Flags may be absent and then stay 0. When present they need a lower-case "0x" and at least
    // one digit, hence the minimum size of 3: "0x" alone is refused, while "0x0000000A" passes
    // "0000000A" on to be parsed as 10.
    if (const std::string* flags = element.Attribute("flags")) {
      if (flags->size() < 3 || (*flags)[0] != '0' || (*flags)[1] != 'x' ||
          !ParseHexU32(std::string_view(*flags).substr(2), 8, &adapter->flags)) {
        return Error(element.line, "flags " + Quoted(*flags) + " is not a hexadecimal value");
      }
    }
    // Optional texts, copied as they are through pointers to members; an absent attribute leaves
    // its field empty. Another plain text attribute needs just a row here and its counterpart in
    // WriteReport.
    static const struct {
      const char* name;
      std::string ReportAdapter::*field;
    } kTexts[] = {{"name", &ReportAdapter::name},
                  {"location", &ReportAdapter::location},
                  {"slot", &ReportAdapter::slot},
                  {"mac", &ReportAdapter::mac}};
    for (const auto& text : kTexts) {
      if (const std::string* value = element.Attribute(text.name)) {
        adapter->*text.field = *value;
      }
    }
    for (const XmlElement& child : element.children) {
      if (child.name != "firmware") {
        return Error(child.line, "unexpected element <" + child.name +
                                     ">; an adapter holds <firmware> elements");
      }
      // Tested before the element is read, so the list can reach the limit but not pass it.
      if (adapter->firmware.size() == kMaxFirmwarePerAdapter) {
        return Error(child.line, "an adapter has at most " +
                                     std::to_string(kMaxFirmwarePerAdapter) + " firmware types");
      }
      ReportFirmware firmware;
      Status status = ReadFirmware(child, &firmware);
      if (!status.Ok()) {
        return status;
      }
      // A plain scan is enough because the limit above keeps the list short. The types go through
      // IEqualsAscii rather than ==, so the comparison is its own and not byte for byte.
      for (const ReportFirmware& other : adapter->firmware) {
        if (IEqualsAscii(other.type, firmware.type)) {
          return Error(child.line, "firmware type " + Quoted(firmware.type) +
                                       " is already listed on line " + std::to_string(other.line));
        }
      }
      adapter->firmware.push_back(std::move(firmware));
    }
    return {};
  }

  Status ReadFirmware(const XmlElement& element, ReportFirmware* firmware) {
    firmware->line = element.line;
    if (!element.children.empty()) {
      return Error(element.children.front().line, "<firmware> holds no elements");
    }
    const std::string* type = element.Attribute("type");
    const std::string* image = element.Attribute("image");
    const std::string* update = element.Attribute("update");
    if (type == nullptr) {
      return Missing(element, "type");
    }
    if (image == nullptr) {
      return Missing(element, "image");
    }
    if (update == nullptr) {
      return Missing(element, "update");
    }
    firmware->type = *type;
    firmware->image = *image;
    // An attribute that is present but empty gets past the null check above, so it needs its own
    // test.
    if (firmware->type.empty()) {
      return Error(element.line, "the firmware type is empty");
    }
    // The name is later meant to be looked up inside the firmware folder, so a report cannot name
    // an image by a path.
    if (!IsPlainFileName(firmware->image)) {
      return Error(element.line, "image " + Quoted(firmware->image) +
                                     " is not a plain file name inside the firmware folder");
    }
    // Only the exact words count. "Yes" or an empty value is an error rather than a silent no, so
    // a typing slip cannot quietly leave a firmware out. For "no" the default of false already
    // fits.
    if (*update == "yes") {
      firmware->update = true;
    } else if (*update != "no") {
      return Error(element.line, "update must be \"yes\" or \"no\", found " + Quoted(*update));
    }
    // Both versions are optional and stay 0.0.0 when absent. A value that is present must parse;
    // an empty one has no dots and is refused.
    static const struct {
      const char* name;
      Version ReportFirmware::*field;
    } kVersions[] = {{"installed", &ReportFirmware::installed},
                     {"available", &ReportFirmware::available}};
    for (const auto& version : kVersions) {
      if (const std::string* value = element.Attribute(version.name)) {
        if (!ParseVersion(*value, &(firmware->*version.field))) {
          return Error(element.line, std::string(version.name) + " " + Quoted(*value) +
                                         " is not major.minor.build");
        }
      }
    }
    if (const std::string* status = element.Attribute("image-status")) {
      firmware->image_status = *status;
    }
    return {};
  }

  const std::string& label_;
};

}  // namespace

std::string WriteReport(const std::vector<ReportAdapter>& adapters) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!-- Discovery report of the Flintmere simulated vendor library.\n"
      "     Flashing from this report writes each firmware whose update attribute is yes.\n"
      "     Set it to yes or no to choose; leave the other attributes as they are. -->\n"
      "<discovery-report format=\"1\" generator=\"Flintmere simulated vendor library\">\n";
  for (const ReportAdapter& adapter : adapters) {
    // The attributes the reader requires are always written, and addresses, ids and flags are
    // padded to full width in the forms its parsers accept.
    xml += "  <adapter" + FormatAttribute("address", ToString(adapter.address)) +
           FormatAttribute("pci-id", ToString(adapter.pci_ids, ':')) +
           FormatAttribute("name", adapter.name) + FormatAttribute("location", adapter.location) +
           FormatAttribute("slot", adapter.slot) + FormatAttribute("mac", adapter.mac) +
           FormatAttribute("flags", "0x" + ToHex(adapter.flags, 8)) +
           FormatAttribute("supported", (adapter.flags & kFlagNotSupported) != 0 ? "no" : "yes");
    // An adapter without firmware is still listed, as a single self-closing element.
    if (adapter.firmware.empty()) {
      xml += "/>\n";
      continue;
    }
    xml += ">\n";
    for (const ReportFirmware& firmware : adapter.firmware) {
      xml += "    <firmware" + FormatAttribute("type", firmware.type) +
             FormatAttribute("image", firmware.image) +
             FormatAttribute("installed", ToString(firmware.installed)) +
             FormatAttribute("available", ToString(firmware.available)) +
             FormatAttribute("image-status", firmware.image_status) +
             FormatAttribute("update", firmware.update ? "yes" : "no") + "/>\n";
    }
    xml += "  </adapter>\n";
  }
  xml += "</discovery-report>\n";
  return xml;
}

Status ReadReport(std::string_view bytes, const std::string& file_label,
                  std::vector<ReportAdapter>* adapters) {
  // Declared outside the branch because bytes becomes a view of it and must stay valid through
  // ParseXml.
  std::string converted;
  // The casts matter where char is signed: there the byte FF would be -1 and never equal 0xFF.
  // Input without a UTF-16 mark goes to ParseXml unchanged.
  if (bytes.size() >= 2 && ((static_cast<unsigned char>(bytes[0]) == 0xFF &&
                             static_cast<unsigned char>(bytes[1]) == 0xFE) ||
                            (static_cast<unsigned char>(bytes[0]) == 0xFE &&
                             static_cast<unsigned char>(bytes[1]) == 0xFF))) {
    if (!DecodeUtf16Report(bytes, &converted)) {
      return Failure(code::kReportInvalid, file_label + ": the UTF-16 text is not valid");
    }
    bytes = converted;
  }
  XmlElement root;
  std::string error;
  if (!ParseXml(bytes, &root, &error)) {
    return Failure(code::kReportInvalid, file_label + " " + error);
  }
  return ReportReader(file_label).Read(root, adapters);
}

}  // namespace sim
