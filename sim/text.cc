/*
 * Converts between UTF-8 and UTF-16 and holds the small parsing and formatting helpers for text
 * and numbers. Both directions of conversion run through one loop, Convert, which is given a
 * decoder for the source and an appender for the target and passes one code point at a time
 * between them. The strict functions report invalid input by returning false, while the lossy ones
 * replace it and always give a result. Case folding and number parsing look at ASCII only and do
 * not depend on the locale. Trim and SplitLines return views into their argument, so the caller
 * must keep that text alive.
 */
#include "sim/text.h"

#include <cstring>

namespace sim {
namespace {

// The Unicode replacement character, which stands in for input that a lossy conversion cannot
// decode.
constexpr char32_t kReplacement = 0xFFFD;

// Decodes the sequence at text[pos]; returns its length, or 0 when it is invalid.
std::size_t DecodeUtf8(std::string_view text, std::size_t pos, char32_t* code_point) {
  // pos must lie inside the text. Taken as unsigned so that the comparisons and masks below work
  // where plain char is signed.
  const unsigned char lead = static_cast<unsigned char>(text[pos]);
  if (lead < 0x80) {
    *code_point = lead;
    return 1;
  }
  std::size_t length = 0;
  char32_t value = 0;
  // The smallest code point that needs this length. It is used below to refuse overlong forms: C0
  // 80 decodes to 0, which is less than 0x80.
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    value = lead & 0x1F;
    minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    value = lead & 0x0F;
    minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    value = lead & 0x07;
    minimum = 0x10000;
  } else {
    // A continuation byte without a lead byte, 0x80 to 0xBF, or a byte from 0xF8 up, which starts
    // no sequence.
    return 0;
  }
  // Checked before the loop so that a sequence cut off by the end of the text is invalid and is
  // not read past the end.
  if (text.size() - pos < length) {
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char next = static_cast<unsigned char>(text[pos + i]);
    if ((next & 0xC0) != 0x80) {
      return 0;
    }
    // Each continuation byte adds six bits. For C3 A9 the lead gives 3, and 3 << 6 | 0x29 is 0xE9.
    value = (value << 6) | (next & 0x3F);
  }
  // Besides overlong forms this refuses values beyond the end of Unicode and the surrogates, which
  // are not characters of their own.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return 0;
  }
  *code_point = value;
  return length;
}

// Decodes the unit(s) at text[pos]; returns how many were used, or 0 for a lone surrogate.
std::size_t DecodeUtf16(std::u16string_view text, std::size_t pos, char32_t* code_point) {
  const char16_t unit = text[pos];
  if (unit < 0xD800 || unit > 0xDFFF) {
    *code_point = unit;
    return 1;
  }
  // A high surrogate counts only with a low one right after it. D83D DE00 gives 0x10000 + (0x3D <<
  // 10) + 0x200, which is 0x1F600.
  if (unit <= 0xDBFF && pos + 1 < text.size() && text[pos + 1] >= 0xDC00 &&
      text[pos + 1] <= 0xDFFF) {
    *code_point = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                  (static_cast<char32_t>(text[pos + 1]) - 0xDC00);
    return 2;
  }
  return 0;
}

// Does not check its argument: the decoders yield neither surrogates nor values above 0x10FFFF,
// and Convert relies on that.
void AppendUtf8(char32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

void AppendUtf16(char32_t cp, std::u16string* out) {
  if (cp < 0x10000) {
    out->push_back(static_cast<char16_t>(cp));
  } else {
    // The inverse of the pair decoding: 0x1F600 leaves 0xF600, whose upper ten bits give D83D and
    // lower ten DE00.
    cp -= 0x10000;
    out->push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out->push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

// `text` decoded and encoded again into `out`. An invalid sequence ends a strict conversion with
// false; a lossy one takes each of its units as U+FFFD.
template <typename Text, typename Out>
bool Convert(Text text, std::size_t (*decode)(Text, std::size_t, char32_t*),
             void (*append)(char32_t, Out*), bool strict, Out* out) {
  out->clear();
  // Only a first estimate, as UTF-16 text can need up to three bytes for each unit; the string
  // grows when needed.
  out->reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t cp = 0;
    const std::size_t length = decode(text, pos, &cp);
    if (length == 0 && strict) {
      // The output keeps what was converted up to here, so callers must not use it after a false.
      return false;
    }
    append(length == 0 ? kReplacement : cp, out);
    // Skips a single unit after an invalid sequence, so the loop always advances and valid text
    // right behind is kept: E2 82 41 becomes two replacement characters and "A".
    pos += length == 0 ? 1 : length;
  }
  return true;
}

char FoldAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

char16_t FoldAscii(char16_t c) {
  return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

template <typename View>
bool EqualsFolded(View a, View b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) {
      return false;
    }
  }
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

}  // namespace

std::size_t FindInvalidUtf8(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t cp = 0;
    const std::size_t length = DecodeUtf8(text, pos, &cp);
    if (length == 0) {
      // The offset is that of the first byte of the invalid sequence, even when a later byte of it
      // is the wrong one.
      return pos;
    }
    pos += length;
  }
  return std::string_view::npos;
}

bool Utf8ToUtf16(std::string_view text, std::u16string* out) {
  return Convert(text, DecodeUtf8, AppendUtf16, true, out);
}

bool Utf16ToUtf8(std::u16string_view text, std::string* out) {
  return Convert(text, DecodeUtf16, AppendUtf8, true, out);
}

std::u16string ToUtf16(std::string_view text) {
  std::u16string out;
  Convert(text, DecodeUtf8, AppendUtf16, false, &out);
  return out;
}

std::string ToUtf8(std::u16string_view text) {
  std::string out;
  Convert(text, DecodeUtf16, AppendUtf8, false, &out);
  return out;
}

void CopyToField(std::u16string_view text, char16_t* field, std::size_t capacity) {
  // capacity counts units including the terminator and must be at least 1.
  std::size_t length = text.size() < capacity - 1 ? text.size() : capacity - 1;
  // Does not cut a surrogate pair in half. With capacity 4, two letters and a pair would be cut
  // after the high surrogate, so only the two letters are copied.
  if (length < text.size() && length > 0 && text[length - 1] >= 0xD800 &&
      text[length - 1] <= 0xDBFF) {
    --length;
  }
  for (std::size_t i = 0; i < length; ++i) {
    field[i] = text[i];
  }
  field[length] = u'\0';
}

bool IEqualsAscii(std::string_view a, std::string_view b) {
  return EqualsFolded(a, b);
}

bool IEqualsAscii(std::u16string_view a, std::u16string_view b) {
  return EqualsFolded(a, b);
}

std::string_view Trim(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) {
    ++begin;
  }
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) {
    --end;
  }
  return text.substr(begin, end - begin);
}

std::vector<std::string_view> SplitLines(std::string_view text) {
  // Drops a UTF-8 byte order mark, which would otherwise become part of the first line.
  if (text.size() >= 3 && std::memcmp(text.data(), "\xEF\xBB\xBF", 3) == 0) {
    text.remove_prefix(3);
  }
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    // A carriage return is removed only in front of a newline; one at the very end of the text
    // stays in the line.
    if (newline != std::string_view::npos && !line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    lines.push_back(line);
    if (newline == std::string_view::npos) {
      break;
    }
    // A newline ends a line and does not start another: "a\r\n\nb\n" gives "a", "" and "b". Empty
    // lines are kept, so index plus one is the line number.
    text.remove_prefix(newline + 1);
  }
  return lines;
}

bool ParseDecimalU32(std::string_view text, std::uint32_t* value) {
  if (text.empty()) {
    return false;
  }
  std::uint64_t result = 0;
  for (char c : text) {
    if (c < '0' || c > '9') {
      return false;
    }
    result = result * 10 + static_cast<std::uint64_t>(c - '0');
    // Tested after each digit, so result is at most 32 bits wide before the next multiplication
    // and cannot overflow its 64 bits however long the text is. *value is written only on success.
    if (result > 0xFFFFFFFFull) {
      return false;
    }
  }
  *value = static_cast<std::uint32_t>(result);
  return true;
}

bool ParseHexU32(std::string_view text, std::size_t max_digits, std::uint32_t* value) {
  // More than eight digits would shift bits out of the 32-bit result, so that limit holds even
  // when max_digits is larger.
  if (text.empty() || text.size() > max_digits || text.size() > 8) {
    return false;
  }
  std::uint32_t result = 0;
  for (char c : text) {
    const int digit = HexDigit(c);
    if (digit < 0) {
      return false;
    }
    result = (result << 4) | static_cast<std::uint32_t>(digit);
  }
  *value = result;
  return true;
}

std::string ToHex(std::uint32_t value, int width) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string digits;
  // Runs at least once, so 0 gives "0". width is a minimum and never cuts digits off: 0x1A with
  // width 4 gives "001A".
  do {
    digits.insert(digits.begin(), kDigits[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  if (static_cast<int>(digits.size()) < width) {
    digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
  }
  return digits;
}

std::string Quoted(std::string_view text) {
  constexpr std::size_t kLimit = 80;
  if (text.size() <= kLimit) {
    return "\"" + std::string(text) + "\"";
  }
  std::size_t cut = kLimit;
  // Moves the cut back to the start of a UTF-8 sequence so that no character is split. A two-byte
  // letter at bytes 79 and 80 is left out whole, and 79 bytes remain.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
    --cut;
  }
  return "\"" + std::string(text.substr(0, cut)) + "...\"";
}

}  // namespace sim
