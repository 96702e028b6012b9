#include "base/format.h"

namespace base {

namespace {

void AppendNumber(std::u16string* digits, unsigned long long value, unsigned base) {
  static const char16_t kDigits[] = u"0123456789abcdef";
  char16_t buffer[32];
  size_t n = 0;
  do {
    buffer[n++] = kDigits[value % base];
    value /= base;
  } while (value != 0);
  while (n > 0) {
    digits->push_back(buffer[--n]);
  }
}

void Pad(std::u16string* out, const std::u16string& body, size_t width, bool left, bool zero) {
  if (body.size() >= width) {
    *out += body;
    return;
  }
  size_t fill = width - body.size();
  if (left) {
    *out += body;
    out->append(fill, u' ');
  } else if (zero) {
    size_t sign = (!body.empty() && body[0] == u'-') ? 1 : 0;
    out->append(body, 0, sign);
    out->append(fill, u'0');
    out->append(body, sign, std::u16string::npos);
  } else {
    out->append(fill, u' ');
    *out += body;
  }
}

}  // namespace

void FormatTo(std::u16string* out, const char16_t* format, FormatArgs args) {
  if (format == nullptr) {
    return;
  }
  size_t next = 0;
  const char16_t* p = format;
  while (*p != 0) {
    if (*p != u'%') {
      out->push_back(*p++);
      continue;
    }
    const char16_t* start = p++;
    if (*p == u'%') {
      out->push_back(u'%');
      ++p;
      continue;
    }
    bool left = false;
    bool zero = false;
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
    if (conversion != u's' && conversion != u'd' && conversion != u'u' && conversion != u'x') {
      // Not one of ours: shown as written, consuming nothing.
      out->append(start, static_cast<size_t>(p - start));
      continue;
    }
    ++p;
    FormatArg arg = next < args.count ? args.items[next] : FormatArg();
    ++next;
    std::u16string body;
    if (conversion == u's') {
      if (arg.kind == FormatArg::Kind::kText && arg.text != nullptr) {
        for (size_t i = 0; i < arg.limit && arg.text[i] != 0; ++i) {
          body.push_back(arg.text[i]);
        }
      } else if (arg.kind == FormatArg::Kind::kNumber) {
        AppendNumber(&body, static_cast<unsigned long long>(arg.number), 10);
      } else {
        body = u"(null)";
      }
      Pad(out, body, width, left, false);
      continue;
    }
    uint32_t bits = static_cast<uint32_t>(arg.number);
    if (conversion == u'd') {
      int32_t value = static_cast<int32_t>(bits);
      if (value < 0) {
        body.push_back(u'-');
        AppendNumber(&body, 0ull - static_cast<unsigned long long>(static_cast<long long>(value)),
                     10);
      } else {
        AppendNumber(&body, static_cast<unsigned long long>(value), 10);
      }
    } else {
      AppendNumber(&body, bits, conversion == u'x' ? 16 : 10);
    }
    Pad(out, body, width, left, zero);
  }
}

std::string EncodeForOutput(const std::u16string& text) {
  std::string bytes;
  bytes.reserve(text.size() + text.size() / 8);
  for (char16_t unit : text) {
    if (unit == u'\n') {
      bytes += "\r\n";
    } else if (unit < 256) {
      bytes.push_back(static_cast<char>(static_cast<unsigned char>(unit)));
    } else {
      bytes.push_back('?');
    }
  }
  return bytes;
}

std::u16string Widen(const char* text) {
  std::u16string out;
  for (; text != nullptr && *text != 0; ++text) {
    out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*text)));
  }
  return out;
}

}  // namespace base
