// The parts of xml.h that are not the parser: attribute look-up and escaping for writers.
#include "sim/xml.h"

namespace sim {

// Looks up an attribute by exact name and escapes text for writing. The returned pointer refers
// into the element and lasts only while its attributes stay unchanged.
const std::string* XmlElement::Attribute(std::string_view attribute_name) const {
  for (const XmlAttribute& a : attributes) {
    if (a.name == attribute_name) {
      return &a.value;
    }
  }
  return nullptr;
}

std::string XmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      // Written as references because ParseXml turns literal tabs and line breaks in values into
      // spaces; "&#9;" reads back as a tab.
      case '\t':
        out += "&#9;";
        break;
      case '\n':
        out += "&#10;";
        break;
      case '\r':
        out += "&#13;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

}  // namespace sim
