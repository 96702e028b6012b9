/*
 * Turns a format and its arguments into wide text or output bytes with one parser. FormatInto
 * walks the format, converts each argument and hands it through Pad to a sink; the sink alone
 * decides whether units are kept or encoded. Both public formatting functions therefore agree on
 * flags, widths and missing arguments. They append to the caller's buffer and do not clear it.
 */
#include "base/format.h"

namespace base {

namespace {

// Where formatted units go: a wide string as they are, or output bytes as they are encoded.
// Both sinks only append, so a buffer kept between messages keeps its capacity.
class TextSink {
 public:
  explicit TextSink(std::u16string* out) : out_(out) {}
  void Put(const char16_t* units, size_t count) { out_->append(units, count); }
  void Fill(char16_t unit, size_t count) { out_->append(count, unit); }

 private:
  std::u16string* out_;
};

class ByteSink {
 public:
  explicit ByteSink(std::string* out) : out_(out) {}
  void Put(const char16_t* units, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      Encode(units[i]);
    }
  }
  void Fill(char16_t unit, size_t count) {
    for (size_t i = 0; i < count; ++i) {
      Encode(unit);
    }
  }

 private:
  // Works unit by unit with no look at the one before, so a text that already holds CR LF comes
  // out as CR CR LF.
  void Encode(char16_t unit) {
    if (unit == u'\n') {
      out_->append("\r\n", 2);
    } else {
      out_->push_back(static_cast<char>(OutputByte(unit)));
    }
  }
  std::string* out_;
};

// The digits of a number, built on the stack: a 64-bit value and a sign fit in 24 units.
struct Digits {
  char16_t units[24];
  size_t size;
};

// Digits come out lowest first and are then reversed: 255 in base 16 yields f, f. The do loop runs
// at least once, so zero gives "0". The caller passes the magnitude, and the sign is added here.
Digits NumberDigits(unsigned long long value, unsigned base, bool negative) {
  static const char16_t kDigits[] = u"0123456789abcdef";
  char16_t reversed[24];
  size_t n = 0;
  do {
    reversed[n++] = kDigits[value % base];
    value /= base;
  } while (value != 0);
  Digits digits{};
  if (negative) {
    digits.units[digits.size++] = u'-';
  }
  while (n > 0) {
    digits.units[digits.size++] = reversed[--n];
  }
  return digits;
}

// Width is a minimum, so a longer body is written whole. Left alignment wins over zero fill. Zeros
// go between sign and digits: -42 in width 6 becomes "-00042".
template <typename Sink>
void Pad(Sink* out, const char16_t* body, size_t size, size_t width, bool left, bool zero) {
  if (size >= width) {
    out->Put(body, size);
    return;
  }
  size_t fill = width - size;
  if (left) {
    out->Put(body, size);
    out->Fill(u' ', fill);
  } else if (zero) {
    size_t sign = (size > 0 && body[0] == u'-') ? 1 : 0;
    out->Put(body, sign);
    out->Fill(u'0', fill);
    out->Put(body + sign, size - sign);
  } else {
    out->Fill(u' ', fill);
    out->Put(body, size);
  }
}

template <typename Sink>
void FormatInto(Sink* out, const char16_t* format, FormatArgs args) {
  if (format == nullptr) {
    return;
  }
  size_t next = 0;
  const char16_t* p = format;
  while (*p != 0) {
    if (*p != u'%') {
      const char16_t* run = p;
      while (*p != 0 && *p != u'%') {
        ++p;
      }
      out->Put(run, static_cast<size_t>(p - run));
      continue;
    }
    const char16_t* start = p++;
    if (*p == u'%') {
      out->Put(p, 1);
      ++p;
      continue;
    }
    bool left = false;
    bool zero = false;
    // Leading zeros are taken as flags before the width is read, so "%08x" means zero fill and
    // width 8.
    for (;; ++p) {
      if (*p == u'-') {
        left = true;
      } else if (*p == u'0') {
        zero = true;
      } else {
        break;
      }
    }
    size_t width = 0;
    while (*p >= u'0' && *p <= u'9') {
      width = width * 10 + static_cast<size_t>(*p - u'0');
      ++p;
    }
    while (*p == u'l') {
      ++p;
    }
    char16_t conversion = *p;
    // The text from '%' up to this unit is written and the unit itself is left for the next round:
    // "%5q" gives "%5", then "q" as plain text. A lone '%' at the end is shown too, and the loop
    // stops at the terminator.
    if (conversion != u's' && conversion != u'd' && conversion != u'u' && conversion != u'x') {
      // Not one of ours: shown as written, consuming nothing.
      out->Put(start, static_cast<size_t>(p - start));
      continue;
    }
    ++p;
    // A conversion beyond the last argument gets an empty one, shown as "(null)" by %s and as 0 by
    // the others. Surplus arguments are ignored.
    FormatArg arg = next < args.count ? args.items[next] : FormatArg();
    ++next;
    if (conversion == u's') {
      if (arg.kind == FormatArg::Kind::kNumber) {
        Digits digits = NumberDigits(static_cast<unsigned long long>(arg.number), 10, false);
        Pad(out, digits.units, digits.size, width, left, false);
      } else {
        // Read in place: a text of any length is padded and copied without a buffer.
        std::u16string_view text = ShownText(arg);
        Pad(out, text.data(), text.size(), width, left, false);
      }
      continue;
    }
    // Only the low 32 bits count, whatever the argument's type, which is why 'l' can be skipped:
    // -1 shows as 4294967295 with %u and ffffffff with %x.
    uint32_t bits = static_cast<uint32_t>(arg.number);
    Digits digits;
    if (conversion == u'd') {
      int32_t value = static_cast<int32_t>(bits);
      if (value < 0) {
        // Widened before negating, because the lowest value, -2147483648, has no positive
        // counterpart in 32 bits.
        digits = NumberDigits(0ull - static_cast<unsigned long long>(static_cast<long long>(value)),
                              10, true);
      } else {
        digits = NumberDigits(static_cast<unsigned long long>(value), 10, false);
      }
    } else {
      digits = NumberDigits(bits, conversion == u'x' ? 16 : 10, false);
    }
    Pad(out, digits.units, digits.size, width, left, zero);
  }
}

}  // namespace

void FormatTo(std::u16string* out, const char16_t* format, FormatArgs args) {
  TextSink sink(out);
  FormatInto(&sink, format, args);
}

void FormatForOutputTo(std::string* bytes, const char16_t* format, FormatArgs args) {
  ByteSink sink(bytes);
  FormatInto(&sink, format, args);
}

std::string EncodeForOutput(const std::u16string& text) {
  std::string bytes;
  // The extra eighth leaves room for the CR added at each line feed; a text with more of them just
  // makes the string grow.
  bytes.reserve(text.size() + text.size() / 8);
  ByteSink sink(&bytes);
  sink.Put(text.data(), text.size());
  return bytes;
}

// The limit is tested before the unit is read, so a full field without a terminator is not read
// past its end. The view points into the argument's text, which must outlive it.
std::u16string_view ShownText(const FormatArg& arg) {
  if (arg.kind != FormatArg::Kind::kText || arg.text == nullptr) {
    return u"(null)";
  }
  size_t size = 0;
  while (size < arg.limit && arg.text[size] != 0) {
    ++size;
  }
  return std::u16string_view(arg.text, size);
}

std::u16string Widen(const char* text) {
  std::u16string out;
  for (; text != nullptr && *text != 0; ++text) {
    // Going through unsigned char keeps bytes above 127 from being sign-extended where char is
    // signed: 0xE9 becomes U+00E9, not U+FFE9.
    out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*text)));
  }
  return out;
}

}  // namespace base
