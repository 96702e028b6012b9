/*
 * Turns firmware versions, PCI addresses and PCI id quadruples into text and back, and compares
 * the first two. The parsers share one pattern: they cut the text at its separators, hand each
 * piece to a number parser, collect the results in a local value and copy it out only when every
 * piece was accepted. On failure they return false and the caller's variable keeps its old value.
 */
#include "sim/model.h"

#include <functional>
#include <tuple>

#include "sim/text.h"

namespace sim {

bool operator==(const Version& a, const Version& b) {
  return a.major == b.major && a.minor == b.minor && a.build == b.build;
}

bool operator!=(const Version& a, const Version& b) {
  return !(a == b);
}

bool operator<(const Version& a, const Version& b) {
  // Compares major first, then minor, then build, as numbers: 1.9.5 is less than 1.10.0 because 9
  // < 10, though as text it would sort the other way.
  return std::tie(a.major, a.minor, a.build) < std::tie(b.major, b.minor, b.build);
}

bool ParseVersion(std::string_view text, Version* version) {
  const std::size_t first = text.find('.');
  if (first == std::string_view::npos) {
    return false;
  }
  const std::size_t second = text.find('.', first + 1);
  if (second == std::string_view::npos) {
    return false;
  }
  Version parsed;
  if (!ParseDecimalU32(text.substr(0, first), &parsed.major) ||
      !ParseDecimalU32(text.substr(first + 1, second - first - 1), &parsed.minor) ||
      !ParseDecimalU32(text.substr(second + 1), &parsed.build)) {
    return false;
  }
  *version = parsed;
  return true;
}

std::string ToString(const Version& version) {
  return std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
         std::to_string(version.build);
}

bool operator==(const PciAddress& a, const PciAddress& b) {
  return a.segment == b.segment && a.bus == b.bus && a.device == b.device &&
         a.function == b.function;
}

bool operator!=(const PciAddress& a, const PciAddress& b) {
  return !(a == b);
}

std::size_t PciAddressHash::operator()(const PciAddress& address) const {
  // Bus 3, device 0x1F, function 1 in segment 0 pack to 0x31F01. Wider values could overlap, which
  // costs only a collision, since operator== still compares the fields.
  const std::uint64_t packed = (static_cast<std::uint64_t>(address.segment) << 32) ^
                               (static_cast<std::uint64_t>(address.bus) << 16) ^
                               (static_cast<std::uint64_t>(address.device) << 8) ^ address.function;
  return std::hash<std::uint64_t>()(packed);
}

bool ParsePciAddress(std::string_view text, PciAddress* address) {
  PciAddress parsed;
  // Works from the right because the segment at the left is optional.
  const std::size_t dot = text.rfind('.');
  if (dot == std::string_view::npos) {
    return false;
  }
  // One hexadecimal digit reaches F, so the limit of 7 needs its own check.
  if (!ParseHexU32(text.substr(dot + 1), 1, &parsed.function) || parsed.function > 7) {
    return false;
  }
  std::string_view rest = text.substr(0, dot);
  std::size_t colon = rest.rfind(':');
  if (colon == std::string_view::npos) {
    return false;
  }
  if (!ParseHexU32(rest.substr(colon + 1), 2, &parsed.device) || parsed.device > 0x1F) {
    return false;
  }
  rest = rest.substr(0, colon);
  colon = rest.rfind(':');
  // "0001:03:1F.1" still has a colon in "0001:03" here; "03:1F.1" has only "03" left and keeps
  // segment 0.
  if (colon != std::string_view::npos) {
    if (!ParseHexU32(rest.substr(0, colon), 4, &parsed.segment)) {
      return false;
    }
    rest = rest.substr(colon + 1);
  }
  if (!ParseHexU32(rest, 2, &parsed.bus)) {
    return false;
  }
  *address = parsed;
  return true;
}

std::string ToString(const PciAddress& address) {
  return ToHex(address.segment, 4) + ":" + ToHex(address.bus, 2) + ":" + ToHex(address.device, 2) +
         "." + ToHex(address.function, 1);
}

bool ParsePciIds(std::string_view text, char separator, PciIds* ids) {
  // A blank separator stands for any run of spaces and tabs.
  const bool blanks = separator == ' ';
  auto is_separator = [&](char c) { return blanks ? (c == ' ' || c == '\t') : c == separator; };
  PciIds parsed{};
  std::size_t pos = 0;
  for (std::size_t i = 0; i < parsed.size(); ++i) {
    if (i > 0) {
      if (pos >= text.size() || !is_separator(text[pos])) {
        return false;
      }
      ++pos;
      // Only blanks may repeat; with ':' a second separator leaves an empty id for ParseHexU32.
      while (blanks && pos < text.size() && is_separator(text[pos])) {
        ++pos;
      }
    }
    std::size_t end = pos;
    while (end < text.size() && !is_separator(text[end])) {
      ++end;
    }
    if (!ParseHexU32(text.substr(pos, end - pos), 4, &parsed[i])) {
      return false;
    }
    pos = end;
  }
  // Text left after the fourth id, be it a fifth id or a trailing blank, fails the whole parse.
  if (pos != text.size()) {
    return false;
  }
  *ids = parsed;
  return true;
}

std::string ToString(const PciIds& ids, char separator) {
  std::string text;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) {
      text.push_back(separator);
    }
    text += ToHex(ids[i], 4);
  }
  return text;
}

}  // namespace sim
