/*
 * Tests three parts of the checker without calling a vendor library: the command line, the channel
 * that carries records from child to parent, and the reader of export names. The command-line test
 * runs a table of argument lists through ParseCommandLine and compares the options or the refusal.
 * The channel tests encode records under a fresh secret, feed the bytes to a RecordReader in
 * pieces of several sizes, and compare what comes out with what went in. The export test feeds
 * this program's own file, whole, cut and spoiled, to ReadExportNames.
 */
#include "checker/checker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "checker/channel.h"
#include "checker/exports.h"
#include "platform/files.h"
#include "platform/process.h"

namespace checker {
namespace {

// The rows pin the rules: -fw and /FW are one option, letter case does not matter, an option's
// value may not be missing or empty, and -fw, --junit and --timeout are refused when given twice.
TEST(CheckerCommandLineTest, LibraryFirmwareFolderAndHelp) {
  struct Case {
    std::vector<std::u16string> args;
    bool valid;
    bool help;
    std::u16string library;
    std::u16string firmware_folder;
  } cases[] = {
      {{}, true, false, u"", u""},
      {{u"vendor.dll"}, true, false, u"vendor.dll", u""},
      {{u"vendor.dll", u"-fw", u"fw"}, true, false, u"vendor.dll", u"fw"},
      {{u"/FW", u"fw", u"vendor.dll"}, true, false, u"vendor.dll", u"fw"},
      {{u"-fw", u"fw"}, true, false, u"", u"fw"},
      {{u"-h"}, true, true, u"", u""},
      {{u"/?"}, true, true, u"", u""},
      {{u"--HELP"}, true, true, u"", u""},
      {{u"a.dll", u"b.dll"}, false, false, u"", u""},
      {{u"-fw"}, false, false, u"", u""},
      {{u"-fw", u""}, false, false, u"", u""},
      {{u"-fw", u"a", u"-fw", u"b"}, false, false, u"", u""},
      {{u"-x"}, false, false, u"", u""},
      {{u""}, false, false, u"", u""},
      {{u"--junit", u"out.xml", u"v.dll"}, true, false, u"v.dll", u""},
      {{u"--junit"}, false, false, u"", u""},
      {{u"--junit", u""}, false, false, u"", u""},
      {{u"--junit", u"a.xml", u"--JUNIT", u"b.xml"}, false, false, u"", u""},
      {{u"--strict", u"v.dll"}, true, false, u"v.dll", u""},
      {{u"--timeout", u"5"}, true, false, u"", u""},
      {{u"--timeout", u"5", u"--timeout", u"6"}, false, false, u"", u""},
      {{u"--timeout", u"0"}, false, false, u"", u""},
      {{u"--timeout", u"-1"}, false, false, u"", u""},
      {{u"--timeout", u"99999999999999999999"}, false, false, u"", u""},
      {{u"--timeout"}, false, false, u"", u""},
  };
  for (Case& c : cases) {
    std::vector<char16_t*> argv = {const_cast<char16_t*>(u"flintmere-check")};
    for (std::u16string& a : c.args) {
      // For an empty argument &a[0] points at the terminator, so the parser still gets a valid
      // empty text. The pointers stay good because c.args is not changed after this.
      argv.push_back(&a[0]);
    }
    Options options;
    bool valid = ParseCommandLine(static_cast<int>(argv.size()), argv.data(), &options);
    EXPECT_EQ(valid, c.valid) << c.args.size();
    if (valid) {
      // The table has no column for the JUnit file, --strict or --timeout: their expected values
      // come from the first argument. A new row must therefore put such an option first, and an
      // accepted --timeout row must use 5.
      EXPECT_EQ(options.junit_file, c.args.size() > 1 && c.args[0] == u"--junit" ? c.args[1] : u"");
      EXPECT_EQ(options.help, c.help);
      EXPECT_EQ(options.library, c.library);
      EXPECT_EQ(options.firmware_folder, c.firmware_folder);
      EXPECT_EQ(options.strict, !c.args.empty() && c.args[0] == u"--strict");
      EXPECT_EQ(options.time_limit_seconds,
                !c.args.empty() && c.args[0] == u"--timeout" ? 5u : kDefaultTimeLimitSeconds);
    } else {
      EXPECT_FALSE(options.refusal.empty());
    }
  }
}

// Covers the shapes a record can take: no texts, several texts, an empty text, characters outside
// ASCII, and a text of 70000 units, more than a 16-bit length could hold (65535).
const std::vector<Record>& SentRecords() {
  static const std::vector<Record> sent = {
      {RecordKind::kNote, {u"Library: C:\\x\\v.dll"}},
      {RecordKind::kCall, {u"oem_get_adapter_info"}},
      {RecordKind::kReturned, {}},
      {RecordKind::kLine, {u"2", u"enumeration fill", u"wrote past \u00e9\u4e2d", u"fix it"}},
      {RecordKind::kBound, {u"", std::u16string(70000, u'x')}},
      {RecordKind::kFinished, {}},
  };
  return sent;
}

// Records arrive from a pipe in pieces of any size; only whole records are taken.
TEST(ChannelTest, RecordsSurviveEverySplitOfTheStream) {
  const std::string secret = MakeSecret();
  ASSERT_EQ(secret.size(), kSecretBytes);
  EXPECT_TRUE(SecretIsUsable(secret));
  EXPECT_NE(secret, MakeSecret());
  // A secret needs variety: one repeated character is refused, and so are the same 16 letters
  // twice over.
  EXPECT_FALSE(SecretIsUsable(std::string(kSecretBytes, 'x')));
  EXPECT_FALSE(SecretIsUsable("abcdefghijklmnopabcdefghijklmnop"));
  std::string stream;
  for (const Record& r : SentRecords()) {
    stream += EncodeRecord(secret, r);
  }
  // Pieces of 1 byte put a boundary at every place in the stream, the middle sizes let pieces
  // straddle records, and the last size delivers everything at once.
  for (size_t piece : {size_t{1}, size_t{3}, size_t{7}, size_t{4096}, stream.size()}) {
    RecordReader reader(secret);
    std::vector<Record> received;
    for (size_t at = 0; at < stream.size(); at += piece) {
      const size_t n = stream.size() - at < piece ? stream.size() - at : piece;
      reader.Take(stream.data() + at, n, &received);
    }
    EXPECT_FALSE(reader.foreign());
    // After the last whole record nothing may be left over, so the reader must have used up the
    // stream exactly.
    EXPECT_FALSE(reader.pending());
    ASSERT_EQ(received.size(), SentRecords().size()) << piece;
    for (size_t i = 0; i < received.size(); ++i) {
      EXPECT_EQ(received[i].kind, SentRecords()[i].kind);
      EXPECT_EQ(received[i].texts, SentRecords()[i].texts);
    }
  }
}

// The library shares the child's pipe: what it writes is never taken for a record, however it
// is placed, and the parent notices it.
TEST(ChannelTest, BytesWithoutTheSecretAreForeignAndNeverRecords) {
  const std::string secret = MakeSecret();
  const std::string note = EncodeRecord(secret, {RecordKind::kNote, {u"a line"}});
  const std::string forged =
      EncodeRecord(std::string(kSecretBytes, 'x'), {RecordKind::kFinished, {}});
  // A record opens with the first half of the secret, so this alone looks like the start of one.
  const std::string begin = secret.substr(0, kSecretBytes / 2);
  struct Case {
    const char* what;
    std::string bytes;
    // Counts the intact notes. In the row with "zz" inserted, the first note is spoiled and the
    // second must still be found, which gives 1.
    size_t records;  // the whole records of this run among them
  } cases[] = {
      {"a forged record", forged, 0},
      {"text", "hello\n", 0},
      {"a forged record between two", note + forged + note, 2},
      {"bytes inside a record", note.substr(0, 20) + "zz" + note.substr(20) + note, 1},
      {"a record's beginning alone, then a record", begin + note, 1},
      {"a record without its end, then a record", note.substr(0, note.size() - 16) + note, 1},
      {"a record of an unknown kind", begin + "Q" + std::string(1, '\0') + note, 1},
      {"a record that claims more texts than any", begin + "N\x11" + note, 1},
  };
  for (const Case& c : cases) {
    for (size_t piece : {size_t{1}, size_t{5}, c.bytes.size()}) {
      RecordReader reader(secret);
      std::vector<Record> received;
      for (size_t at = 0; at < c.bytes.size(); at += piece) {
        const size_t n = c.bytes.size() - at < piece ? c.bytes.size() - at : piece;
        reader.Take(c.bytes.data() + at, n, &received);
      }
      // Foreign stays set once raised: in the row with a forged record between two notes, a good
      // record comes last and the flag must still be there.
      EXPECT_TRUE(reader.foreign()) << c.what << " " << piece;
      EXPECT_EQ(received.size(), c.records) << c.what << " " << piece;
      for (const Record& r : received) {
        EXPECT_EQ(r.kind, RecordKind::kNote) << c.what;
        EXPECT_EQ(r.texts, std::vector<std::u16string>{u"a line"}) << c.what;
      }
    }
  }
}

// One missing byte is enough to hold a record back. Pending and not foreign is how a sender that
// stopped halfway differs from stray output in the pipe.
TEST(ChannelTest, ARecordCutShortIsPendingAndNotTaken) {
  const std::string secret = MakeSecret();
  std::string cut = EncodeRecord(secret, {RecordKind::kNote, {u"a line"}});
  cut.pop_back();
  RecordReader reader(secret);
  std::vector<Record> received;
  reader.Take(cut.data(), cut.size(), &received);
  EXPECT_TRUE(received.empty());
  EXPECT_TRUE(reader.pending());
  EXPECT_FALSE(reader.foreign());
}

// The reader takes files from the folder as they come: every cut of a real program file, and
// every byte of its headers spoiled, is read or refused without a read outside it.
TEST(ExportNamesTest, ACutOrSpoiledFileIsReadOrRefusedSafely) {
  // The running test program is a real program file that is sure to exist wherever the test runs.
  char16_t path[1024];
  ASSERT_TRUE(platform::GetExecutablePath(path, 1024));
  std::string bytes;
  ASSERT_TRUE(platform::ReadWholeFile(path, kMaxExportFileBytes, &bytes));
  std::vector<std::string> names;
  EXPECT_EQ(ReadExportNames(bytes, &names), ExportTable::kRead);
  const size_t head = bytes.size() < 4096 ? bytes.size() : 4096;
  for (size_t cut = 0; cut < head; ++cut) {
    // substr makes a string of just the cut length, so a read past the cut leaves the buffer
    // instead of landing in the rest of the file. The result is not compared, since a cut file may
    // be read or refused.
    ReadExportNames(bytes.substr(0, cut), &names);
  }
  for (size_t at = 0; at < 512 && at < bytes.size(); ++at) {
    const char kept = bytes[at];
    // 0xff makes the field it falls in very large, which tries the bounds on offsets and counts.
    // The byte is put back afterwards so that one is spoiled at a time.
    bytes[at] = static_cast<char>(0xff);
    ReadExportNames(bytes, &names);
    bytes[at] = kept;
  }
  EXPECT_EQ(ReadExportNames("not a library", &names), ExportTable::kNotOne);
  EXPECT_EQ(ReadExportNames("", &names), ExportTable::kNotOne);
}

}  // namespace
}  // namespace checker
