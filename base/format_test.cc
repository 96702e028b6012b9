/*
 * Holds the formatter, the output encoder and the widening helper to exact expected results.
 * Format is checked against literal text. The one-pass FormatForOutputTo is checked against the
 * two steps it replaces, FormatTo and then EncodeForOutput. Those steps have literal checks of
 * their own further down, so the comparison rests on tested ground.
 */
#include "base/format.h"

#include <gtest/gtest.h>

namespace base {
namespace {

// The argument's type does not decide how it prints; the conversion does. 4294967295u is all one
// bits in 32 bits, so %d shows -1, and -1 under %u shows 4294967295. Widths are minimums: 0x1572ab
// keeps its six digits under %04x.
TEST(FormatTest, ConversionsTheToolUses) {
  const char16_t field[4] = {u'a', u'b', u'c', u'd'};  // no terminator inside the field
  struct Case {
    std::u16string got;
    std::u16string want;
  } cases[] = {
      {Format(u"%s and %s", u"one", u"two"), u"one and two"},
      {Format(u"[%s]", static_cast<const char16_t*>(nullptr)), u"[(null)]"},
      {Format(u"[%-12s]", u"0011223344"), u"[0011223344  ]"},
      {Format(u"[%-12s]", u"00112233445566"), u"[00112233445566]"},
      {Format(u"%d %d %d", 0, -7, 2147483647), u"0 -7 2147483647"},
      {Format(u"%d", 4294967295u), u"-1"},
      {Format(u"%u", 4294967295u), u"4294967295"},
      {Format(u"%u", -1), u"4294967295"},
      {Format(u"%lu", 13ul), u"13"},
      {Format(u"%02x:%02x.%02x", 3u, 0u, 255u), u"03:00.ff"},
      {Format(u"%04x-%04x", 0x8086u, 0x1572abu), u"8086-1572ab"},
      {Format(u"100%% %s", u"done"), u"100% done"},
      {Format(u"%s|%d", u"missing"), u"missing|0"},
      {Format(u"%q %s", u"kept"), u"%q kept"},
      {Format(u"%s", FormatArg::Field(field, 4)), u"abcd"},
      {Format(u"%s", FormatArg::Field(field, 2)), u"ab"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.got, c.want);
  }
}

// The one-pass route to output bytes gives what formatting and then encoding give, appended to
// what the buffer holds.
TEST(FormatTest, OutputBytesInOnePassMatchTwoSteps) {
  std::u16string vendor_text(4096, u'v');  // a vendor text: four times the line limit
  vendor_text[100] = u'\n';
  // The last unit has no single-byte form and becomes one question mark, while the newline at 100
  // becomes two bytes: 4096 units give 4097 bytes.
  vendor_text[4095] = u'\u20ac';
  const char16_t field[3] = {u'x', u'\n', u'y'};  // no terminator inside the field
  struct Case {
    const char16_t* format;
    FormatArgList<2> args;
  } cases[] = {
      {u"\t%s\t\t%u.%u\r\n", MakeFormatArgs(u"caf\u00e9 \u0100", 7u)},
      {u"[%-14s|%05d]\n", MakeFormatArgs(u"left\nline", -42)},
      {u"%04x-%s %q 100%%\n", MakeFormatArgs(0x8086u, static_cast<const char16_t*>(nullptr))},
      {u"Result: %s (%d)\n", MakeFormatArgs(vendor_text, 5)},
      {u"%8s%s", MakeFormatArgs(FormatArg::Field(field, 3), 123)},
      {u"", MakeFormatArgs(1, 2)},
  };
  for (const Case& c : cases) {
    std::u16string text;
    FormatTo(&text, c.format, c.args.list());
    // Text already in the buffer shows an overwrite as a mismatch.
    std::string bytes = "kept";
    FormatForOutputTo(&bytes, c.format, c.args.list());
    EXPECT_EQ(bytes, "kept" + EncodeForOutput(text));
  }
}

TEST(FormatTest, OutputBytesAreSingleByteWithCrLf) {
  EXPECT_EQ(EncodeForOutput(u"a\nb"), "a\r\nb");
  EXPECT_EQ(EncodeForOutput(u"a\r\n"), "a\r\r\n");  // a CR already present is kept
  EXPECT_EQ(EncodeForOutput(u"caf\u00e9 \u0100\u20ac"), "caf\xe9 ??");
  EXPECT_EQ(EncodeForOutput(u"\t%"), "\t%");
  EXPECT_EQ(EncodeForOutput(u""), "");
}

TEST(FormatTest, WidenKeepsEveryByte) {
  EXPECT_EQ(Widen("bad alloc"), u"bad alloc");
  // A byte above 0x7F must not be sign-extended on the way, or 0xE9 would arrive as U+FFE9.
  EXPECT_EQ(Widen("\xe9"), u"\u00e9");
  EXPECT_EQ(Widen(nullptr), u"");
}

}  // namespace
}  // namespace base
