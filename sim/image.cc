#include "sim/image.h"

#include "sim/sha256.h"
#include "sim/text.h"

namespace sim {
namespace {

bool IsHexDigest(std::string_view text) {
  if (text.size() != 64) {
    return false;
  }
  std::uint32_t ignored = 0;
  for (std::size_t i = 0; i < text.size(); i += 8) {
    if (!ParseHexU32(text.substr(i, 8), 8, &ignored)) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool ParseImage(std::string_view bytes, ImageHeader* header, std::string* problem) {
  auto fail = [&](int line, const std::string& message) {
    *problem = line > 0 ? "header line " + std::to_string(line) + ": " + message : message;
    return false;
  };

  ImageHeader parsed;
  bool have_type = false;
  bool have_version = false;
  std::string digest;
  std::size_t pos = 0;
  int line = 0;
  for (;;) {
    const std::size_t newline = bytes.find('\n', pos);
    if (newline == std::string_view::npos || newline >= kMaxImageHeaderBytes) {
      if (line == 0 && bytes.substr(0, kImageMagic.size()) != kImageMagic) {
        break;  // reported below as a file of another kind
      }
      return fail(0, "the header does not end with an empty line within its first " +
                         std::to_string(kMaxImageHeaderBytes) + " bytes (file truncated?)");
    }
    ++line;
    std::string_view text = bytes.substr(pos, newline - pos);
    pos = newline + 1;
    if (!text.empty() && text.back() == '\r') {
      text.remove_suffix(1);
    }
    if (line == 1) {
      if (text != kImageMagic) {
        break;
      }
      continue;
    }
    if (text.empty()) {
      if (!have_type) {
        return fail(0, "the header has no type line");
      }
      if (!have_version) {
        return fail(0, "the header has no version line");
      }
      if (digest.empty()) {
        return fail(0, "the header has no payload-sha256 line");
      }
      if (!IEqualsAscii(Sha256Hex(bytes.substr(pos)), digest)) {
        return fail(0,
                    "the payload does not match its payload-sha256 checksum "
                    "(the file is damaged or truncated)");
      }
      *header = std::move(parsed);
      return true;
    }
    if (FindInvalidUtf8(text) != std::string_view::npos) {
      return fail(line, "not valid UTF-8");
    }
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
      return fail(line, "expected \"key: value\", found " + Quoted(text));
    }
    const std::string_view key = Trim(text.substr(0, colon));
    const std::string_view value = Trim(text.substr(colon + 1));
    if (key == "type") {
      if (have_type) {
        return fail(line, "type is given twice");
      }
      if (value.empty()) {
        return fail(line, "the type is empty");
      }
      parsed.type = std::string(value);
      have_type = true;
    } else if (key == "version") {
      if (have_version) {
        return fail(line, "version is given twice");
      }
      if (!ParseVersion(value, &parsed.version)) {
        return fail(line, "the version must be major.minor.build, found " + Quoted(value));
      }
      have_version = true;
    } else if (key == "payload-sha256") {
      if (!digest.empty()) {
        return fail(line, "payload-sha256 is given twice");
      }
      if (!IsHexDigest(value)) {
        return fail(line, "payload-sha256 must be 64 hexadecimal digits, found " + Quoted(value));
      }
      digest = std::string(value);
    } else {
      return fail(line, "unknown header key " + Quoted(key));
    }
  }
  return fail(0, "not a simulated firmware image: the first line is not \"" +
                     std::string(kImageMagic) + "\"");
}

}  // namespace sim
