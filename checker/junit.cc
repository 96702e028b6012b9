/*
 * Turns a finished report into JUnit XML and writes it to a file. JUnitXml builds the suite's head
 * with its counts and total time, then adds one test case for each report line through Case.
 * Report texts pass through Escape, which also makes UTF-8 of the UTF-16 input. The strict setting
 * is applied twice, in the failure count and in Case, and the two must agree or the head would
 * contradict the cases.
 */
#include "checker/junit.h"

#include <cstdio>
#include <set>

#include "platform/files.h"

namespace checker {

namespace {

// The first byte carries the length mark and the top bits, each later byte six bits more. U+20AC
// takes the third branch and gives E2 82 AC. Surrogates are not checked here; Escape has joined or
// replaced them before the call.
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
    // A high surrogate counts only with a low one right after it. One at the end of the text or
    // before another character falls through to the replacement below.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      // Joins the pair and steps over its second half, so that it is not read again as a lone one.
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if ((c >= 0xD800 && c < 0xE000) || (c < 0x20 && c != u'\t') || c == 0xFFFE ||
               c == 0xFFFF) {
      // Of the characters below 0x20 only the tab is kept, so a line break in the text becomes
      // U+FFFD as well.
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

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.3f", seconds);
  return text;
}

// `classname` and `name` are inserted as they are, so the caller must have escaped them; the
// line's own texts are escaped here. A WARN leaves the switch only under `strict` and then shares
// the failure element with FAIL; otherwise it becomes output of a case that passes.
std::string Case(const std::string& classname, const std::string& name, const CheckLine& line,
                 bool strict) {
  std::string out = "    <testcase classname=\"" + classname + "\" name=\"" + name + "\" time=\"" +
                    Seconds(line.seconds) + "\"";
  switch (line.verdict) {
    case Verdict::kPass:
      return out + "/>\n";
    case Verdict::kSkip:
      return out + ">\n      <skipped message=\"" + Escape(line.evidence) +
             "\"/>\n    </testcase>\n";
    case Verdict::kWarn:
      if (!strict) {
        return out + ">\n      <system-out>" + Escape(LineText(line)) +
               "</system-out>\n    </testcase>\n";
      }
      break;
    case Verdict::kFail:
      break;
  }
  return out + ">\n      <failure message=\"" + Escape(line.evidence) + "\">" +
         Escape(LineText(line)) + "</failure>\n    </testcase>\n";
}

// The file name of a path, cut at its last separator of either system.
std::u16string FileName(const std::u16string& path) {
  // A path without a separator is returned whole, and one that ends in a separator gives an empty
  // name.
  size_t cut = path.find_last_of(u"\\/");
  return cut == std::u16string::npos ? path : path.substr(cut + 1);
}

}  // namespace

std::string JUnitXml(const Suite& suite, const Report& report) {
  const std::string name = suite.library.empty()
                               ? "flintmere-check"
                               : "flintmere-check " + Escape(FileName(suite.library));
  // A WARN counts as a failure only under `strict`, the same rule by which Case writes its
  // element.
  int failures = report.count(Verdict::kFail) + (suite.strict ? report.count(Verdict::kWarn) : 0);
  double total = 0;
  for (const CheckLine& line : report.lines()) {
    total += line.seconds;
  }
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n";
  out += "  <testsuite name=\"" + name + "\" tests=\"" + std::to_string(report.lines().size()) +
         "\" failures=\"" + std::to_string(failures) + "\" errors=\"0\" skipped=\"" +
         std::to_string(report.count(Verdict::kSkip)) + "\" time=\"" + Seconds(total) +
         "\" timestamp=\"" + Escape(suite.timestamp) + "\" hostname=\"" + Escape(suite.hostname) +
         "\">\n";
  out += "    <properties>\n";
  out += "      <property name=\"library\" value=\"" + Escape(suite.library) + "\"/>\n";
  out += "      <property name=\"library.sha256\" value=\"" + suite.checksum + "\"/>\n";
  out += "      <property name=\"strict\" value=\"" + std::string(suite.strict ? "true" : "false") +
         "\"/>\n";
  out += "    </properties>\n";
  // A build server keys its cases by name: a check that gives several lines ("load" for each
  // candidate) numbers the later ones, "load (2)".
  std::set<std::string> taken;
  for (const CheckLine& line : report.lines()) {
    // Escaped before it is numbered, so two checks that become equal only through replaced
    // characters are told apart too.
    const std::string check = Escape(line.check);
    std::string case_name = check;
    // The insert both tests a name and claims it. A third "load" finds "load" and "load (2)" taken
    // and becomes "load (3)".
    for (int n = 2; !taken.insert(case_name).second; ++n) {
      case_name = check + " (" + std::to_string(n) + ")";
    }
    out += Case(name, case_name, line, suite.strict);
  }
  return out + "  </testsuite>\n</testsuites>\n";
}

// The whole text is built in memory first, and the result of the single write is handed to the
// caller.
bool WriteJUnit(const std::u16string& path, const Suite& suite, const Report& report) {
  return platform::WriteWholeFile(path.c_str(), JUnitXml(suite, report));
}

}  // namespace checker
