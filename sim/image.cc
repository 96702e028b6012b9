/*
 * Decides whether a string of bytes is a usable firmware image and extracts its type and version.
 * ParseImage walks the header line by line: the first must be the magic text, later ones are
 * collected in a HeaderState, and the empty line passes the remaining bytes on for the
 * completeness and checksum checks. The caller's header is written only after everything has
 * passed.
 */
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
  // The 64 digits are checked as eight groups of eight, since 32 bits hold no more than eight
  // hexadecimal digits. The parsed values are discarded; only their validity counts.
  for (std::size_t i = 0; i < text.size(); i += 8) {
    if (!ParseHexU32(text.substr(i, 8), 8, &ignored)) {
      return false;
    }
  }
  return true;
}

}  // namespace

namespace {

// What the header lines have said so far.
struct HeaderState {
  ImageHeader parsed;
  bool have_type = false;
  bool have_version = false;
  // Needs no flag of its own: it is stored only after passing IsHexDigest, so a non-empty string
  // means the line was seen.
  std::string digest;
};

// One "key: value" line; false with `*message` set when it is refused.
bool ApplyHeaderLine(std::string_view text, HeaderState* state, std::string* message) {
  if (FindInvalidUtf8(text) != std::string_view::npos) {
    *message = "not valid UTF-8";
    return false;
  }
  // The first colon splits the line, so a value may contain more of them: "type: a:b" gives the
  // value "a:b".
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) {
    *message = "expected \"key: value\", found " + Quoted(text);
    return false;
  }
  const std::string_view key = Trim(text.substr(0, colon));
  const std::string_view value = Trim(text.substr(colon + 1));
  if (key == "type") {
    if (state->have_type) {
      *message = "type is given twice";
    } else if (value.empty()) {
      *message = "the type is empty";
    } else {
      state->parsed.type = std::string(value);
      state->have_type = true;
      return true;
    }
  } else if (key == "version") {
    if (state->have_version) {
      *message = "version is given twice";
    } else if (!ParseVersion(value, &state->parsed.version)) {
      *message = "the version must be major.minor.build, found " + Quoted(value);
    } else {
      state->have_version = true;
      return true;
    }
  } else if (key == "payload-sha256") {
    if (!state->digest.empty()) {
      *message = "payload-sha256 is given twice";
    } else if (!IsHexDigest(value)) {
      *message = "payload-sha256 must be 64 hexadecimal digits, found " + Quoted(value);
    } else {
      state->digest = std::string(value);
      return true;
    }
  } else {
    *message = "unknown header key " + Quoted(key);
  }
  return false;
}

// The empty line that ends the header: every key given, and the payload as its checksum says.
bool FinishHeader(std::string_view payload, const HeaderState& state, std::string* message) {
  // Missing keys are reported before the checksum is computed, so an absent digest is not mistaken
  // for a damaged payload. The digest comparison ignores case.
  if (!state.have_type) {
    *message = "the header has no type line";
  } else if (!state.have_version) {
    *message = "the header has no version line";
  } else if (state.digest.empty()) {
    *message = "the header has no payload-sha256 line";
  } else if (!IEqualsAscii(Sha256Hex(payload), state.digest)) {
    *message =
        "the payload does not match its payload-sha256 checksum "
        "(the file is damaged or truncated)";
  } else {
    return true;
  }
  return false;
}

}  // namespace

bool ParseImage(std::string_view bytes, ImageHeader* header, std::string* problem) {
  auto fail = [&](int line, const std::string& message) {
    *problem = line > 0 ? "header line " + std::to_string(line) + ": " + message : message;
    return false;
  };

  HeaderState state;
  std::string message;
  std::size_t pos = 0;
  int line = 0;
  for (;;) {
    const std::size_t newline = bytes.find('\n', pos);
    // Each header line's newline must lie below offset 4096, which keeps a long binary file from
    // being parsed as an endless header.
    if (newline == std::string_view::npos || newline >= kMaxImageHeaderBytes) {
      // With no complete line yet, the opening bytes decide the message: a file starting with the
      // magic text is called truncated, anything else is another kind of file.
      if (line == 0 && bytes.substr(0, kImageMagic.size()) != kImageMagic) {
        break;  // reported below as a file of another kind
      }
      return fail(0, "the header does not end with an empty line within its first " +
                         std::to_string(kMaxImageHeaderBytes) + " bytes (file truncated?)");
    }
    ++line;
    std::string_view text = bytes.substr(pos, newline - pos);
    pos = newline + 1;
    // Lets headers with Windows line endings pass. It also turns a lone "\r" into the empty line
    // that ends the header; payload bytes are never altered.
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
      // pos is already past the empty line's newline, so the rest is exactly the payload. It may
      // be empty, and is then checked against its digest like any other.
      if (!FinishHeader(bytes.substr(pos), state, &message)) {
        return fail(0, message);
      }
      *header = std::move(state.parsed);
      return true;
    }
    if (!ApplyHeaderLine(text, &state, &message)) {
      return fail(line, message);
    }
  }
  return fail(0, "not a simulated firmware image: the first line is not \"" +
                     std::string(kImageMagic) + "\"");
}

}  // namespace sim
