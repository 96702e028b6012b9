/*
 * Checks a document in two passes: Decode turns the bytes into code points, then Checker reads
 * these from front to back by descent through the parts of a document. The reading methods share
 * the position at_: each starts where the one before stopped and moves past what it accepts. A
 * failure goes through Fail, which records the message and the place, and the false it returns
 * travels up to Check. Open elements are kept on a stack in Element, so nesting costs memory on
 * the heap and not call depth.
 */
#include "checker/xml_check.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <vector>

#include "base/format.h"

namespace checker {

namespace {

// The size is passed because some of the starts compared contain NUL bytes, at which a C string
// would end.
bool StartsWith(const std::string& bytes, const char* start, size_t size) {
  return bytes.size() >= size && bytes.compare(0, size, start, size) == 0;
}

char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The encoding that the declaration at the start names, in lower case; empty when none is named.
std::string DeclaredEncoding(const std::string& bytes) {
  if (!StartsWith(bytes, "<?xml", 5)) {
    return std::string();
  }
  const size_t end = bytes.find("?>");
  // Without a "?>" the declaration counts as empty, so no encoding is searched for in the rest of
  // the document.
  const std::string declaration = bytes.substr(0, end == std::string::npos ? 0 : end);
  const size_t at = declaration.find("encoding");
  if (at == std::string::npos) {
    return std::string();
  }
  const size_t quote = declaration.find_first_of("\"'", at);
  if (quote == std::string::npos) {
    return std::string();
  }
  // The value ends at the same kind of quote that opened it: encoding='ISO-8859-1' gives
  // iso-8859-1. Without that quote the name is empty.
  const size_t close = declaration.find(declaration[quote], quote + 1);
  std::string name =
      declaration.substr(quote + 1, close == std::string::npos ? 0 : close - quote - 1);
  std::transform(name.begin(), name.end(), name.begin(), LowerAscii);
  return name;
}

// The document as code points; false with `*problem` when its bytes are not of its encoding.
bool Decode(const std::string& bytes, std::u32string* text, std::u16string* problem) {
  const auto byte = [&bytes](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  bool utf16 = false;
  bool big_endian = false;
  size_t at = 0;
  if (StartsWith(bytes, "\xEF\xBB\xBF", 3)) {
    at = 3;
  } else if (StartsWith(bytes, "\xFF\xFE", 2) || StartsWith(bytes, "<\0?\0", 4)) {
    utf16 = true;
    // Without a byte-order mark, UTF-16 is recognised by its first two characters, "<?"; these
    // belong to the document, so reading starts at 0 and not after a mark.
    at = bytes[0] == '<' ? 0 : 2;
  } else if (StartsWith(bytes, "\xFE\xFF", 2) || StartsWith(bytes, "\0<\0?", 4)) {
    utf16 = true;
    big_endian = true;
    at = bytes[0] == '\0' ? 0 : 2;
  }
  if (utf16) {
    // The loop below reads bytes in pairs without a further check, so an odd count has to be
    // refused first.
    if ((bytes.size() - at) % 2 != 0) {
      *problem = u"an odd number of bytes in UTF-16";
      return false;
    }
    for (size_t i = at; i < bytes.size(); i += 2) {
      char32_t unit = big_endian ? (byte(i) << 8 | byte(i + 1)) : (byte(i + 1) << 8 | byte(i));
      // A high surrogate is joined with the low one after it, if two more bytes are there: 0xD83D
      // 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < bytes.size()) {
        char32_t low =
            big_endian ? (byte(i + 2) << 8 | byte(i + 3)) : (byte(i + 3) << 8 | byte(i + 2));
        if (low >= 0xDC00 && low < 0xE000) {
          unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
          i += 2;
        }
      }
      text->push_back(unit);  // a lone surrogate is refused as a character
    }
    return true;
  }
  // After a UTF-8 byte-order mark the bytes do not begin with "<?xml", so the name comes back
  // empty and the file is held to UTF-8 whatever its declaration says.
  const std::string encoding = DeclaredEncoding(bytes);
  if (!encoding.empty() && encoding != "utf-8" && encoding != "utf8") {
    // A single-byte encoding (ISO-8859-1, windows-1252): its letters do not change the syntax.
    for (size_t i = at; i < bytes.size(); ++i) {
      text->push_back(byte(i));
    }
    return true;
  }
  for (size_t i = at; i < bytes.size();) {
    const unsigned char lead = byte(i);
    // The number of continuation bytes the lead calls for; 4 marks a byte that cannot lead: a
    // stray continuation byte, 0xC0 and 0xC1, which could only begin overlong forms, and 0xF5
    // upwards.
    size_t extra = lead < 0x80                   ? 0
                   : lead >= 0xC2 && lead < 0xE0 ? 1
                   : lead >= 0xE0 && lead < 0xF0 ? 2
                   : lead >= 0xF0 && lead < 0xF5 ? 3
                                                 : 4;
    char32_t c = extra == 0 ? lead : extra == 1 ? lead & 0x1F : extra == 2 ? lead & 0x0F : lead & 7;
    // The length is checked before any continuation byte is read. 0xE2 0x82 0xAC then goes 0x2,
    // 0x82, 0x20AC, six bits at a time.
    bool valid = extra < 4 && bytes.size() - i > extra;
    for (size_t k = 1; valid && k <= extra; ++k) {
      valid = (byte(i + k) & 0xC0) == 0x80;
      c = (c << 6) | (byte(i + k) & 0x3F);
    }
    // Overlong forms and code points past U+10FFFF are not UTF-8.
    valid = valid && !(extra == 2 && c < 0x800) && !(extra == 3 && (c < 0x10000 || c > 0x10FFFF));
    if (!valid) {
      *problem = base::Format(u"bytes that are not UTF-8 at byte %u", static_cast<unsigned>(i));
      return false;
    }
    // A surrogate written in three bytes (0xED 0xA0 0x80 gives 0xD800) passes here; IsXmlChar and
    // the name ranges leave it out.
    text->push_back(c);
    i += extra + 1;
  }
  return true;
}

bool IsXmlChar(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

bool IsSpace(char32_t c) {
  return c == 0x20 || c == 0x9 || c == 0xA || c == 0xD;
}

// The colon counts as an ordinary name character, so prefixes are not checked against namespaces.
bool IsNameStart(char32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' ||
         (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
         (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || c == 0x200C || c == 0x200D ||
         (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) ||
         (c >= 0x3001 && c <= 0xD7FF) || (c >= 0xF900 && c <= 0xFDCF) ||
         (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

bool IsNameChar(char32_t c) {
  return IsNameStart(c) || c == '-' || c == '.' || (c >= '0' && c <= '9') || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || c == 0x203F || c == 0x2040;
}

// For messages only: at most 64 code points, and a ? for each one that does not fit a single
// UTF-16 unit, so that a huge name cannot swell the text.
std::u16string Shown(const std::u32string& name) {
  std::u16string shown;
  for (char32_t c : name.substr(0, 64)) {
    shown += c < 0x10000 ? static_cast<char16_t>(c) : u'?';
  }
  return shown;
}

// Reads one text once: at_ is not reset, so each document needs its own Checker. at_ is set back
// only to place a failure, which keeps the reading linear.
class Checker {
 public:
  explicit Checker(const std::u32string& text) : text_(text) {}

  bool Check(std::u16string* problem) {
    if (!Document()) {
      *problem = problem_ + base::Format(u", at line %u, column %u", line_, column_);
      return false;
    }
    return true;
  }

 private:
  bool Fail(const std::u16string& what) {
    if (problem_.empty()) {
      problem_ = what;
      // The line and column of where the reader stands.
      line_ = 1;
      column_ = 1;
      for (size_t i = 0; i < at_ && i < text_.size(); ++i) {
        if (text_[i] == '\n') {
          ++line_;
          column_ = 1;
        } else {
          ++column_;
        }
      }
    }
    return false;
  }

  bool End() const { return at_ >= text_.size(); }
  bool At(const char* literal) const {
    for (size_t i = 0; literal[i] != 0; ++i) {
      if (at_ + i >= text_.size() || text_[at_ + i] != static_cast<char32_t>(literal[i])) {
        return false;
      }
    }
    return true;
  }
  // On a mismatch at_ stays where it was, so callers can try one literal after another.
  bool Skip(const char* literal) {
    if (!At(literal)) {
      return false;
    }
    while (*literal++ != 0) {
      ++at_;
    }
    return true;
  }
  bool Spaces() {
    const size_t from = at_;
    while (!End() && IsSpace(text_[at_])) {
      ++at_;
    }
    return at_ > from;
  }
  // Needs at_ before the end of the text; callers test End first.
  bool Char() {
    if (!IsXmlChar(text_[at_])) {
      return Fail(base::Format(u"a character XML does not allow (U+%04x)",
                               static_cast<unsigned>(text_[at_])));
    }
    ++at_;
    return true;
  }
  bool Name(std::u32string* name) {
    if (End() || !IsNameStart(text_[at_])) {
      return Fail(u"a name expected");
    }
    const size_t from = at_;
    while (!End() && IsNameChar(text_[at_])) {
      ++at_;
    }
    *name = text_.substr(from, at_ - from);
    return true;
  }

  // Up to and past `end`, each character one that XML allows; `what` for the failure.
  bool Until(const char* end, const char16_t* what) {
    while (!End() && !At(end)) {
      if (!Char()) {
        return false;
      }
    }
    // The loop stops at `end` or at the end of the text, so Skip fails only in the second case.
    return Skip(end) || Fail(base::Format(u"%s without its end", what));
  }

  bool Comment() {  // after "<!--"
    while (!End() && !At("--")) {
      if (!Char()) {
        return false;
      }
    }
    const size_t dashes = at_;
    if (!Skip("--")) {
      return Fail(u"a comment without its end");
    }
    if (!Skip(">")) {
      // Back to the dashes, so that the place told is theirs. In "<!--a--->" the first two dashes
      // are followed by a third and not by >, which is refused too.
      at_ = dashes;
      return Fail(u"-- inside a comment");
    }
    return true;
  }

  bool ProcessingInstruction() {  // after "<?"
    std::u32string target;
    if (!Name(&target)) {
      return false;
    }
    std::u32string lower = target;
    for (char32_t& c : lower) {
      c = c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
    }
    // The name is reserved in any case of its letters, but only as a whole: xml-stylesheet is an
    // ordinary target.
    if (lower == U"xml") {
      return Fail(u"an XML declaration that is not at the start of the file");
    }
    if (!At("?>") && !Spaces()) {
      return Fail(u"a processing instruction whose target is not followed by a space");
    }
    return Until("?>", u"a processing instruction");
  }

  bool Declaration() {  // after "<?xml" at the start
    return Until("?>", u"the XML declaration");
  }

  bool Doctype() {  // after "<!DOCTYPE"
    // The declarations inside are passed over and not kept, so from here on Reference cannot tell
    // an undeclared entity and accepts any name.
    has_doctype_ = true;
    int brackets = 0;
    char32_t quote = 0;
    while (!End()) {
      const char32_t c = text_[at_];
      if (!Char()) {
        return false;
      }
      // A > ends the DOCTYPE only outside quotes and brackets: in <!DOCTYPE a [<!ENTITY b "c>">]>
      // the last one does. Inside quotes the other kind of quote is plain text.
      if (quote != 0) {
        quote = c == quote ? 0 : quote;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '[') {
        ++brackets;
      } else if (c == ']') {
        --brackets;
      } else if (c == '>' && brackets <= 0) {
        return true;
      }
    }
    return Fail(u"a DOCTYPE without its end");
  }

  // Each failure is told where the reference begins.
  bool Reference() {  // at "&"
    const size_t start = at_++;
    // "#x" has to be tried before "#", or the x would be read as a digit.
    const bool hexadecimal = Skip("#x");
    if (hexadecimal || Skip("#")) {
      const bool ok = CharacterReference(hexadecimal ? 16 : 10);
      if (!ok) {
        at_ = start;
        Refail();
      }
      return ok;
    }
    if (End() || !IsNameStart(text_[at_])) {
      at_ = start;
      return Fail(u"a & that begins no reference (write &amp;)");
    }
    std::u32string name;
    Name(&name);
    static const char32_t* const kPredefined[] = {U"lt", U"gt", U"amp", U"apos", U"quot"};
    if (!Skip(";")) {
      at_ = start;
      return Fail(u"a reference without its ;");
    }
    if (!has_doctype_ && std::none_of(std::begin(kPredefined), std::end(kPredefined),
                                      [&name](const char32_t* p) { return name == p; })) {
      at_ = start;
      return Fail(u"a reference to the undeclared entity &" + Shown(name) + u";");
    }
    return true;
  }

  // The failure just told, told again from where the reader now stands.
  void Refail() {
    // Copied before the clearing, since Fail records only while problem_ is empty.
    const std::u16string what = problem_;
    problem_.clear();
    Fail(what);
  }

  bool CharacterReference(char32_t base) {
    char32_t value = 0;
    size_t digits = 0;
    while (!End() && text_[at_] != ';') {
      const char32_t c = text_[at_];
      // A character that is no digit gets the value of the base itself, which the next test
      // refuses.
      char32_t digit = c >= '0' && c <= '9'                 ? c - '0'
                       : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
                       : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                            : base;
      if (digit >= base) {
        return Fail(u"a character reference with a character that is no digit");
      }
      // Once past 0x10FFFF the value stops growing, so a long row of digits cannot wrap round to
      // an allowed character. The largest step, 0x10FFFF * 16 + 15, still fits 32 bits.
      value = value > 0x10FFFF ? value : value * base + digit;
      ++digits;
      ++at_;
    }
    if (End() || digits == 0) {
      return Fail(u"a character reference without its digits or its ;");
    }
    ++at_;
    return IsXmlChar(value) || Fail(u"a character reference to a character XML does not allow");
  }

  // An attribute value after its quote, up to the same quote.
  bool AttributeValue(char32_t quote) {
    while (!End() && text_[at_] != quote) {
      if (text_[at_] == '<') {
        return Fail(u"a < inside an attribute value (write &lt;)");
      }
      if (text_[at_] == '&') {
        if (!Reference()) {
          return false;
        }
        // Reference has already moved past the semicolon; the character after it needs the tests
        // for quote, < and & again.
        continue;
      }
      if (!Char()) {
        return false;
      }
    }
    if (End()) {
      return Fail(u"an attribute value without its closing quote");
    }
    ++at_;
    return true;
  }

  // A start tag after its "<": false on a failure; `*empty` when it closes itself.
  bool StartTag(std::u32string* name, bool* empty) {
    if (!Name(name)) {
      return false;
    }
    // A set: a report of one tag with a million attributes must not take quadratic time.
    std::set<std::u32string> attributes;
    for (;;) {
      // Space is required before an attribute but not before > or />, so it is noted here and
      // judged only once both ends are ruled out: <a b="1"c="2"> fails at the c.
      const bool spaced = Spaces();
      if (Skip("/>")) {
        *empty = true;
        return true;
      }
      if (Skip(">")) {
        *empty = false;
        return true;
      }
      if (End()) {
        return Fail(u"a start tag without its end");
      }
      if (!spaced) {
        return Fail(u"an attribute not set apart by a space");
      }
      std::u32string attribute;
      const size_t named = at_;
      if (!Name(&attribute)) {
        return false;
      }
      if (!attributes.insert(attribute).second) {
        at_ = named;
        return Fail(u"the attribute " + Shown(attribute) + u" given twice");
      }
      Spaces();
      if (!Skip("=")) {
        return Fail(u"an attribute without its value");
      }
      Spaces();
      if (End() || (text_[at_] != '"' && text_[at_] != '\'')) {
        return Fail(u"an attribute value without quotes");
      }
      // Steps over the opening quote and passes it on, so that the value ends at the same kind.
      if (!AttributeValue(text_[at_++])) {
        return false;
      }
    }
  }

  // Comments, processing instructions and spaces, between the parts of the prolog and after
  // the root.
  bool Misc() {
    // Anything unknown ends the loop with true and stays unread; the caller decides whether it may
    // stand there.
    for (;;) {
      Spaces();
      if (Skip("<!--")) {
        if (!Comment()) {
          return false;
        }
      } else if (Skip("<?")) {
        if (!ProcessingInstruction()) {
          return false;
        }
      } else {
        return true;
      }
    }
  }

  bool Document() {
    // The space tells the declaration from a target such as xml-stylesheet at the start. Anything
    // else that begins "<?xml" is left to Misc, where ProcessingInstruction judges it.
    if (At("<?xml") && text_.size() > 5 && IsSpace(text_[5])) {
      at_ = 5;
      if (!Declaration()) {
        return false;
      }
    }
    if (!Misc()) {
      return false;
    }
    // Looked for once, before the root: a second DOCTYPE reaches StartTag, whose Name refuses the
    // "!".
    if (Skip("<!DOCTYPE")) {
      if (!Doctype() || !Misc()) {
        return false;
      }
    }
    if (End()) {
      return Fail(u"no root element");
    }
    if (!Skip("<")) {
      return Fail(u"text before the root element");
    }
    if (!Element()) {
      return false;
    }
    if (!Misc()) {
      return false;
    }
    return End() || Fail(u"more after the root element");
  }

  // The root and everything in it, without recursion: the open elements on a stack.
  bool Element() {  // after the root's "<"
    std::vector<std::u32string> open;
    std::u32string name;
    bool empty = false;
    if (!StartTag(&name, &empty)) {
      return false;
    }
    if (empty) {
      return true;
    }
    open.push_back(name);
    while (!open.empty()) {
      if (End()) {
        return Fail(u"the end of the file where </" + Shown(open.back()) + u"> was open");
      }
      const size_t tag = at_;
      // The longer openings have to be tried before the bare "<", which would match them all.
      if (Skip("</")) {
        std::u32string closed;
        if (!Name(&closed)) {
          return false;
        }
        Spaces();
        if (!Skip(">")) {
          return Fail(u"an end tag without its >");
        }
        // An end tag may close only the innermost open element. In <a><b></a> the stack holds a
        // and b when </a> comes, so it fails, told at column 7, where that tag begins.
        if (closed != open.back()) {
          at_ = tag;
          return Fail(u"an end tag </" + Shown(closed) + u"> where <" + Shown(open.back()) +
                      u"> was open");
        }
        open.pop_back();
      } else if (Skip("<!--")) {
        if (!Comment()) {
          return false;
        }
      } else if (Skip("<![CDATA[")) {
        if (!Until("]]>", u"a CDATA section")) {
          return false;
        }
      } else if (Skip("<?")) {
        if (!ProcessingInstruction()) {
          return false;
        }
      } else if (Skip("<")) {
        if (!StartTag(&name, &empty)) {
          return false;
        }
        // An element that closes itself has no end tag to wait for, so it is not put on the stack.
        if (!empty) {
          open.push_back(name);
        }
      } else if (At("&")) {
        if (!Reference()) {
          return false;
        }
      } else if (At("]]>")) {
        return Fail(u"]]> in text");
      } else if (!Char()) {
        return false;
      }
    }
    return true;
  }

  const std::u32string& text_;
  size_t at_ = 0;
  bool has_doctype_ = false;
  std::u16string problem_;
  unsigned line_ = 0;
  unsigned column_ = 0;
};

}  // namespace

bool IsWellFormedXml(const std::string& bytes, std::u16string* problem) {
  std::u32string text;
  if (!Decode(bytes, &text, problem)) {
    return false;
  }
  return Checker(text).Check(problem);
}

}  // namespace checker
