// The one printf-style formatter of the tool: console, log, paths and lines. Type-checked at the
// call site (each argument becomes a FormatArg), so a format can never read past its arguments.
#ifndef FLINTMERE_BASE_FORMAT_H_
#define FLINTMERE_BASE_FORMAT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace base {

struct FormatArg {
  enum class Kind { kNone, kText, kNumber };

  FormatArg() : kind(Kind::kNone), text(nullptr), limit(0), number(0) {}
  FormatArg(const char16_t* s) : kind(Kind::kText), text(s), limit(SIZE_MAX), number(0) {}
  FormatArg(const std::u16string& s)
      : kind(Kind::kText), text(s.c_str()), limit(SIZE_MAX), number(0) {}
  FormatArg(int v) : kind(Kind::kNumber), text(nullptr), limit(0), number(v) {}
  FormatArg(unsigned v) : kind(Kind::kNumber), text(nullptr), limit(0), number(v) {}
  FormatArg(long v) : kind(Kind::kNumber), text(nullptr), limit(0), number(v) {}
  FormatArg(unsigned long v) : kind(Kind::kNumber), text(nullptr), limit(0), number(v) {}
  FormatArg(long long v) : kind(Kind::kNumber), text(nullptr), limit(0), number(v) {}

  // A fixed-capacity text field that may lack its terminator: read at most `capacity` units.
  static FormatArg Field(const char16_t* s, size_t capacity) {
    FormatArg arg(s);
    arg.limit = capacity;
    return arg;
  }

  Kind kind;
  const char16_t* text;  // may be null: printed as "(null)"
  size_t limit;
  long long number;
};

template <size_t N>
FormatArg Field(const char16_t (&field)[N]) {
  return FormatArg::Field(field, N);
}

struct FormatArgs {
  const FormatArg* items;
  size_t count;
};

// The one way arguments reach the formatter: converted at the call site, held for the full
// expression that formats them.
template <size_t N>
struct FormatArgList {
  FormatArg items[N + 1];  // one more, so that an empty list is still an array
  FormatArgs list() const { return FormatArgs{items, N}; }
};

template <typename... A>
FormatArgList<sizeof...(A)> MakeFormatArgs(const A&... args) {
  return FormatArgList<sizeof...(A)>{{FormatArg(args)..., FormatArg()}};
}

// Conversions: %s, %d, %u, %x with '-' and '0' flags, a width and an ignored 'l'; %% for '%'.
// %d shows the value as a signed 32-bit number, %u, %lu and %x as an unsigned one.
void FormatTo(std::u16string* out, const char16_t* format, FormatArgs args);

// The byte that stands for `unit` on console and log: the unit itself below 256, any other "?".
// (A line feed is written as CR LF.)
inline unsigned char OutputByte(char16_t unit) {
  return unit < 256 ? static_cast<unsigned char>(unit) : static_cast<unsigned char>('?');
}

// Console and log bytes: each code unit below 256 becomes its byte, any other "?", and every
// line feed CR LF.
std::string EncodeForOutput(const std::u16string& text);

// FormatTo and EncodeForOutput in one pass, appended to `bytes`: the same bytes, with no text
// in between. A caller that clears and reuses one buffer allocates only when a message is
// longer than any before it.
void FormatForOutputTo(std::string* bytes, const char16_t* format, FormatArgs args);

// What %s shows of a text argument: its units up to its NUL or its limit, or "(null)" for a
// null text (and for an argument that is no text and no number).
std::u16string_view ShownText(const FormatArg& arg);

// Widens single-byte text (an exception's description) unit by unit.
std::u16string Widen(const char* text);

template <typename... A>
std::u16string Format(const char16_t* format, const A&... args) {
  std::u16string out;
  FormatTo(&out, format, MakeFormatArgs(args...).list());
  return out;
}

}  // namespace base

#endif  // FLINTMERE_BASE_FORMAT_H_
