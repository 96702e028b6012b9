// UTF-8 <-> UTF-16 for the host build, where the system speaks UTF-8 and the tool UTF-16.
#ifndef FLINTMERE_PLATFORM_UTF8_H_
#define FLINTMERE_PLATFORM_UTF8_H_

#include <string>

namespace platform {

// Malformed input becomes U+FFFD, so that every byte string has a text.
inline std::u16string Utf8ToUtf16(const std::string& in) {
  // Decodes one sequence per pass. A bad sequence yields one U+FFFD and moves on by a single byte,
  // so the bytes after it get a fresh try: E2 82 41 gives U+FFFD twice, then "A".
  std::u16string out;
  size_t i = 0;
  while (i < in.size()) {
    unsigned char c = static_cast<unsigned char>(in[i]);
    char32_t cp;
    size_t len;
    if (c < 0x80) {
      cp = c;
      len = 1;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      len = 2;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      len = 3;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      len = 4;
    } else {
      out.push_back(u'\xFFFD');
      ++i;
      continue;
    }
    // Tested before the loop below, which would otherwise read past the end when the input stops
    // inside a sequence.
    bool ok = i + len <= in.size();
    for (size_t k = 1; ok && k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(in[i + k]);
      if ((cc & 0xC0) != 0x80) {
        ok = false;
      } else {
        cp = (cp << 6) | (cc & 0x3F);
      }
    }
    // The smallest code point that needs each length, so overlong forms fail: C0 80 decodes to 0,
    // which is below 0x80.
    static const char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (!ok || cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(u'\xFFFD');
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600 here, which gives the pair D83D DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += len;
  }
  return out;
}

// The input must end with a zero unit; a U+0000 inside the text ends it early.
inline std::string Utf16ToUtf8(const char16_t* in) {
  std::string out;
  for (size_t i = 0; in[i] != 0; ++i) {
    char32_t cp = in[i];
    // in[i] is not zero, so in[i + 1] is at worst the terminator, which fails the range test.
    if (cp >= 0xD800 && cp <= 0xDBFF && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (in[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      // A surrogate without its partner has no UTF-8 form, so it is written as U+FFFD, the bytes
      // EF BF BD.
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

}  // namespace platform

#endif  // FLINTMERE_PLATFORM_UTF8_H_
