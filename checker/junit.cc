#include "checker/junit.h"

#include "platform/files.h"

namespace checker {

namespace {

void AppendUtf8(std::string* out, char32_t c) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Text for an attribute or element: markup escaped, and what XML cannot hold (control
// characters, lone surrogates) as U+FFFD.
std::string Escape(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if ((c >= 0xD800 && c < 0xE000) || (c < 0x20 && c != u'\t') || c == 0xFFFE ||
               c == 0xFFFF) {
      c = 0xFFFD;
    }
    switch (c) {
      case u'&':
        out += "&amp;";
        break;
      case u'<':
        out += "&lt;";
        break;
      case u'>':
        out += "&gt;";
        break;
      case u'"':
        out += "&quot;";
        break;
      default:
        AppendUtf8(&out, c);
    }
  }
  return out;
}

std::string Case(const CheckLine& line) {
  std::string out =
      "    <testcase classname=\"flintmere-check\" name=\"" + Escape(line.check) + "\"";
  switch (line.verdict) {
    case Verdict::kPass:
      return out + "/>\n";
    case Verdict::kSkip:
      return out + ">\n      <skipped message=\"" + Escape(line.evidence) +
             "\"/>\n    </testcase>\n";
    case Verdict::kWarn:
      return out + ">\n      <system-out>" + Escape(LineText(line)) +
             "</system-out>\n    </testcase>\n";
    case Verdict::kFail:
      break;
  }
  return out + ">\n      <failure message=\"" + Escape(line.evidence) + "\">" +
         Escape(LineText(line)) + "</failure>\n    </testcase>\n";
}

}  // namespace

std::string JUnitXml(const Report& report) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n";
  out += "  <testsuite name=\"flintmere-check\" tests=\"" + std::to_string(report.lines().size()) +
         "\" failures=\"" + std::to_string(report.count(Verdict::kFail)) +
         "\" errors=\"0\" skipped=\"" + std::to_string(report.count(Verdict::kSkip)) + "\">\n";
  for (const CheckLine& line : report.lines()) {
    out += Case(line);
  }
  return out + "  </testsuite>\n</testsuites>\n";
}

bool WriteJUnit(const std::u16string& path, const Report& report) {
  return platform::WriteWholeFile(path.c_str(), JUnitXml(report));
}

}  // namespace checker
