#include "app/run_record.h"

#include <gtest/gtest.h>

#include "base/format.h"
#include "base/result_codes.h"

namespace app {
namespace {

// A record's texts must read back as the log's bytes: each UTF-8 character of the record is
// one byte of the log.
std::string Latin1(const std::string& utf8) {
  std::string bytes;
  for (size_t i = 0; i < utf8.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      bytes += static_cast<char>(c);
    } else {
      bytes +=
          static_cast<char>(((c & 0x1F) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
    }
  }
  return bytes;
}

// Each text against the bytes the log shows for it, written out by hand: a unit below 256 is
// that byte, any other '?' (a surrogate pair two of them), a line feed CR LF.
TEST(RunRecordTest, TextsAreTheLogsBytes) {
  struct Case {
    std::u16string text;
    std::string log;
  } cases[] = {
      {u"plain", "plain"},
      {u"line\nfeed\r\n", "line\r\nfeed\r\r\n"},
      {u"caf\u00e9 \u00ff", "caf\xe9 \xff"},
      {u"\u20ac and \U0001F600", "? and ??"},
      {u"\u0080\u00a0\u0100", std::string("\x80\xa0?")},
      {std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
      {u"\t\x1f\"\\", "\t\x1f\"\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log);
    EXPECT_EQ(Latin1(LogText(c.text)), c.log);
  }
}

TEST(RunRecordTest, NamedAfterTheLog) {
  EXPECT_EQ(RunRecordPath(u"C:\\velsystem\\log\\flintmere.log"),
            u"C:\\velsystem\\log\\flintmere-run.json");
  EXPECT_EQ(RunRecordPath(u"/s/velsystem/log/Varnock.log"), u"/s/velsystem/log/Varnock-run.json");
  EXPECT_EQ(RunRecordPath(u"/x/log"), u"/x/log-run.json");
}

}  // namespace
}  // namespace app
