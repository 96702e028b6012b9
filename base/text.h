// Locale-free ASCII helpers for the tool's UTF-16 text: option names and program names are
// matched without regard to ASCII letter case, and nothing else is folded.
#ifndef FLINTMERE_BASE_TEXT_H_
#define FLINTMERE_BASE_TEXT_H_

namespace base {

constexpr char16_t ToLowerAscii(char16_t c) {
  return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

// Both texts whole, NUL-terminated.
inline bool EqualsIgnoringAsciiCase(const char16_t* a, const char16_t* b) {
  for (;; ++a, ++b) {
    if (ToLowerAscii(*a) != ToLowerAscii(*b)) {
      return false;
    }
    if (*a == 0) {
      return true;
    }
  }
}

}  // namespace base

#endif  // FLINTMERE_BASE_TEXT_H_
