/*
 * Tests the checker's parts on their own, without a vendor library: the command line, the record
 * channel between child and parent, the child's budget, the escaping of console text, the XML
 * check and the reader of export names. Most tests are tables of inputs with the expected outcome,
 * run through one loop. The channel tests share a few helpers: Encode turns records into one byte
 * stream under a secret, and ReadInPieces feeds a stream to a single reader in pieces of a chosen
 * size and hands back the records with the reader's final flags.
 */
#include "checker/checker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "checker/channel.h"
#include "checker/exports.h"
#include "checker/isolation.h"
#include "checker/report.h"
#include "checker/xml_check.h"
#include "platform/files.h"
#include "platform/process.h"

namespace checker {
namespace {

// An option may begin with one dash, two dashes or a slash, in either case, and may stand before
// or after the library. In a refused case only the verdict and the presence of a reason are
// checked, so its other columns are left blank.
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
    // The program name takes the first place, as in a real argument vector, so the count passed on
    // is one more than the case lists. The cast only fits the parameter type; a literal must not
    // be written to.
    std::vector<char16_t*> argv = {const_cast<char16_t*>(u"flintmere-check")};
    for (std::u16string& a : c.args) {
      // For an empty argument this is the address of the string's terminator, so the parser gets a
      // valid, empty text and not a null pointer.
      argv.push_back(&a[0]);
    }
    Options options;
    bool valid = ParseCommandLine(static_cast<int>(argv.size()), argv.data(), &options);
    EXPECT_EQ(valid, c.valid) << c.args.size();
    if (valid) {
      // The table has no column for the JUnit file, strictness or the time limit. Their expected
      // values come from the first argument, so a new valid case must put such an option first,
      // and a time limit must be 5.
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

// The records cover the shapes that are hard to split: no texts at all, an empty text, characters
// outside ASCII, and a text of 70000 units, which is longer than the 4096-byte piece tried below.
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

// One writer serves the whole stream, because a record's number is part of what is encoded; a new
// writer for each record would not give the run of numbers a reader expects.
std::string Encode(const std::string& secret, const std::vector<Record>& records) {
  RecordWriter writer(secret);
  std::string stream;
  for (const Record& r : records) {
    stream += writer.Next(r);
  }
  return stream;
}

// What a reader takes of `bytes`, given in pieces of `piece` bytes.
struct Read {
  std::vector<Record> records;
  bool foreign;
  bool out_of_order;
  bool pending;
};
// One reader takes all the pieces, since it must keep the unfinished end of one piece until the
// next arrives. `piece` must be above 0, or the loop would not advance.
Read ReadInPieces(const std::string& secret, const std::string& bytes, size_t piece) {
  RecordReader reader(secret);
  Read read;
  for (size_t at = 0; at < bytes.size(); at += piece) {
    // The last piece may be shorter: 10 bytes in pieces of 4 are given as 4, 4 and 2.
    const size_t n = bytes.size() - at < piece ? bytes.size() - at : piece;
    reader.Take(bytes.data() + at, n, &read.records);
  }
  // The flags are read after the last piece, so `pending` tells whether the stream ended inside a
  // record.
  read.foreign = reader.foreign();
  read.out_of_order = reader.out_of_order();
  read.pending = reader.pending();
  return read;
}

// Records arrive from a pipe in pieces of any size; only whole records are taken, and the
// secret that marks them is nowhere in what the pipe carries.
TEST(ChannelTest, RecordsSurviveEverySplitOfTheStream) {
  const std::string secret = MakeSecret();
  ASSERT_EQ(secret.size(), kSecretBytes);
  EXPECT_NE(secret, MakeSecret());
  const std::string stream = Encode(secret, SentRecords());
  // Parts of the secret are sought as well as the whole, so a leak of 4 aligned bytes is enough to
  // fail. Much shorter parts could turn up by chance in a stream this long.
  for (size_t n : {size_t{4}, size_t{8}, size_t{16}}) {
    for (size_t at = 0; at + n <= secret.size(); at += n) {
      EXPECT_EQ(stream.find(secret.substr(at, n)), std::string::npos) << at << " " << n;
    }
  }
  // The small sizes cut records at many different places, and the last one hands over all the
  // records in a single call.
  for (size_t piece : {size_t{1}, size_t{3}, size_t{7}, size_t{4096}, stream.size()}) {
    const Read read = ReadInPieces(secret, stream, piece);
    EXPECT_FALSE(read.foreign);
    EXPECT_FALSE(read.out_of_order);
    EXPECT_FALSE(read.pending);
    // This must stop the test on a mismatch, because the loop below uses the same index in both
    // lists.
    ASSERT_EQ(read.records.size(), SentRecords().size()) << piece;
    for (size_t i = 0; i < read.records.size(); ++i) {
      EXPECT_EQ(read.records[i].kind, SentRecords()[i].kind);
      EXPECT_EQ(read.records[i].texts, SentRecords()[i].texts);
    }
  }
}

// The library shares the child's pipe, and may put a pipe of its own in its place and pass on
// what the child writes: what it writes or changes is never taken for a record, however it is
// placed, and the parent notices it; what it sends again or leaves out is noticed too.
TEST(ChannelTest, ForgedChangedRepeatedOrMissingRecordsAreNoticed) {
  const std::string secret = MakeSecret();
  const Record note{RecordKind::kNote, {u"a line"}};
  const Record fail{RecordKind::kLine, {u"2", u"text fields", u"no terminator", u"fix"}};
  // The three records hold the same note and differ by their number, so a repeat or a gap can be
  // recognised by the number alone.
  const std::string n0 = EncodeRecord(secret, 0, note);
  const std::string n1 = EncodeRecord(secret, 1, note);
  const std::string n2 = EncodeRecord(secret, 2, note);
  const std::string marker = n0.substr(0, kMarkerBytes);
  std::string passed = EncodeRecord(secret, 1, fail);
  // The verdict text "2" is carried as the bytes 2 and 0, low byte first. The explicit length
  // keeps the NUL in the string that is sought.
  passed[passed.find(std::string("2\0", 2))] = '0';  // the verdict FAIL made PASS, in place
  // The number 1 is the one due after n0, so the secret is the only thing wrong with this record.
  const std::string forged = EncodeRecord(std::string(kSecretBytes, 'x'), 1, note);
  std::string reframed = forged;  // another key's record behind this run's marker
  reframed.replace(0, kMarkerBytes, marker);
  // Two traces: in "a verdict changed in place", n0 is taken, the changed record is dropped as
  // foreign, and n2 is taken although number 1 never came, which gives 2 records and both flags.
  // In "a record sent again", the second n1 is genuine but late, so it is dropped without the
  // foreign flag and 3 records remain.
  struct Case {
    const char* what;
    std::string bytes;
    size_t records;  // the notes of this run taken among them
    bool foreign;
    bool out_of_order;
  } cases[] = {
      {"text", "hello\n", 0, true, false},
      {"a record of another secret", forged, 0, true, false},
      {"another secret's record behind this run's marker", n0 + reframed + n1, 2, true, false},
      {"a verdict changed in place", n0 + passed + n2, 2, true, true},
      {"bytes inside a record", n0.substr(0, 30) + "zz" + n0.substr(30) + n1, 1, true, true},
      {"the marker alone, then a record", marker + n0, 1, true, false},
      {"a record without its code, then a record", n0.substr(0, n0.size() - 32) + n0, 1, true,
       false},
      {"a record of an unknown kind", marker + std::string("\0\0\0\0Q\0", 6) + n0, 1, true, false},
      {"a record that claims more texts than any", marker + std::string("\0\0\0\0N\x11", 6) + n0, 1,
       true, false},
      {"a record that claims more than a record may take",
       marker + std::string("\0\0\0\0N\x01\xff\xff\xff\x7f", 10) + n0, 1, true, false},
      {"a record sent again", n0 + n1 + n1 + n2, 3, false, true},
      {"an earlier record sent again later", n0 + n1 + n0 + n2, 3, false, true},
      {"a record left out", n0 + n2, 2, false, true},
  };
  for (const Case& c : cases) {
    // The outcome must not depend on where the stream is cut, so each case runs byte by byte, in
    // fives and whole.
    for (size_t piece : {size_t{1}, size_t{5}, c.bytes.size()}) {
      const Read read = ReadInPieces(secret, c.bytes, piece);
      EXPECT_EQ(read.foreign, c.foreign) << c.what << " " << piece;
      EXPECT_EQ(read.out_of_order, c.out_of_order) << c.what << " " << piece;
      EXPECT_EQ(read.records.size(), c.records) << c.what << " " << piece;
      for (const Record& r : read.records) {
        // This proves that the changed FAIL line was not let through. The forged record carries
        // the same note as the real ones, so for that one the count above is what tells.
        EXPECT_EQ(r.kind, RecordKind::kNote) << c.what;
        EXPECT_EQ(r.texts, note.texts) << c.what;
      }
    }
  }
}

TEST(ChannelTest, ARecordCutShortIsPendingAndNotTaken) {
  const std::string secret = MakeSecret();
  std::string cut = EncodeRecord(secret, 0, {RecordKind::kNote, {u"a line"}});
  // With only the last byte lacking, the record could still be completed, so the reader must wait
  // and not call the bytes foreign.
  cut.pop_back();
  const Read read = ReadInPieces(secret, cut, cut.size());
  EXPECT_TRUE(read.records.empty());
  EXPECT_TRUE(read.pending);
  EXPECT_FALSE(read.foreign);
}

// However many records or bytes come, the parent takes only so many, and the time limit of a call
// or a load starts again only with the steps of the run, never with what comes between them.
TEST(ChildBudgetTest, RecordsAndBytesAreBoundedAndOnlyStepsRenewTheLimit) {
  ChildBudget budget;
  // Starting from true shows that TakeRecord itself clears the flag for a record that is no step.
  bool renew = true;
  for (size_t i = 0; i < kMostRecordsBetweenSteps; ++i) {
    ASSERT_TRUE(budget.TakeRecord(RecordKind::kLine, &renew));
    EXPECT_FALSE(renew);
  }
  // The allowance has just been used up, yet a step is accepted and begins a new one.
  for (RecordKind step : {RecordKind::kCall, RecordKind::kReturned, RecordKind::kLoading}) {
    EXPECT_TRUE(budget.TakeRecord(step, &renew));
    EXPECT_TRUE(renew);
  }
  for (RecordKind other : {RecordKind::kNote, RecordKind::kBound, RecordKind::kFinished}) {
    EXPECT_TRUE(budget.TakeRecord(other, &renew));
    EXPECT_FALSE(renew);
  }
  // The count starts at 3 because the three records of the loop above already belong to this
  // allowance. After this loop it is used up exactly, and the next line is refused.
  for (size_t i = 3; i < kMostRecordsBetweenSteps; ++i) {
    ASSERT_TRUE(budget.TakeRecord(RecordKind::kNote, &renew));
  }
  EXPECT_FALSE(budget.TakeRecord(RecordKind::kLine, &renew));

  ChildBudget bytes;
  // The byte limit is inclusive: the last byte that fits is taken and the one after it is refused.
  EXPECT_TRUE(bytes.TakeBytes(kMostChildBytes - 1));
  EXPECT_TRUE(bytes.TakeBytes(1));
  EXPECT_FALSE(bytes.TakeBytes(1));
}

// What a library wrote is shown as text in the console report, never as a line end or an
// escape sequence.
TEST(ReportTest, ControlCharactersAreShownEscaped) {
  // The accented letter and the backslash pass unchanged, while U+009B is escaped like the lower
  // control characters.
  EXPECT_EQ(Printable(u"ok\r\n26 passed\t\x1b[2K\x7f\x9b\u00e9\\"),
            u"ok\\r\\n26 passed\\t\\x1b[2K\\x7f\\x9b\u00e9\\");
  // The string is built by count, because a literal holding only a NUL would convert to an empty
  // string.
  EXPECT_EQ(Printable(std::u16string(1, u'\0')), u"\\x00");
}

// The library's discovery report: what XML requires of its syntax, each fault told with where it
// is; what the simulated and the example library write passes.
TEST(XmlCheckTest, WellFormedOrWhatIsWrongAndWhere) {
  // Lines and columns count from 1, while the byte position in a UTF-8 fault counts from 0. In
  // <report><adapter></report> the first two tags take 17 characters, so the wrong end tag is at
  // column 18; in the UTF-8 cases the bad byte follows the three bytes of <r> and is byte 3.
  struct Case {
    std::string document;
    const char16_t* problem;  // null: well-formed
  } cases[] = {
      {"<report/>", nullptr},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<report a=\"1\" b='&lt;&#65;&#x42;'>\r\n"
       "  <!-- a comment --><?pi data?><![CDATA[<not a tag>]]>text &amp; more\r\n</report>\r\n",
       nullptr},
      {"\xEF\xBB\xBF<r>\xC3\xA9</r>", nullptr},
      {std::string("\xFF\xFE<\0r\0/\0>\0", 10), nullptr},
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>\xE9</r>", nullptr},
      {"<!DOCTYPE r [<!ENTITY e \"x\">]><r>&e;</r>", nullptr},
      {"<?xml-stylesheet href=\"s.xsl\"?><r/>", nullptr},
      {"", u"no root element, at line 1, column 1"},
      {"not xml", u"text before the root element, at line 1, column 1"},
      {"<report><adapter></report>",
       u"an end tag </report> where <adapter> was open, at line 1, column 18"},
      {"<r>\n<a>", u"the end of the file where </a> was open, at line 2, column 4"},
      {"<r></r><r/>", u"more after the root element, at line 1, column 8"},
      {"<r a=\"1\" a=\"2\"/>", u"the attribute a given twice, at line 1, column 10"},
      {"<r a=1/>", u"an attribute value without quotes, at line 1, column 6"},
      {"<r a=\"<\"/>", u"a < inside an attribute value (write &lt;), at line 1, column 7"},
      {"<r>a & b</r>", u"a & that begins no reference (write &amp;), at line 1, column 6"},
      {"<r>&nbsp;</r>", u"a reference to the undeclared entity &nbsp;, at line 1, column 4"},
      {"<r>&#0;</r>",
       u"a character reference to a character XML does not allow, at line 1, column 4"},
      {"<r>\x01</r>", u"a character XML does not allow (U+0001), at line 1, column 4"},
      {"<r><!-- a -- b --></r>", u"-- inside a comment, at line 1, column 11"},
      {"<r>]]></r>", u"]]> in text, at line 1, column 4"},
      {"<r><?xml version=\"1.0\"?></r>",
       u"an XML declaration that is not at the start of the file, at line 1, column 9"},
      {"<r>\xC3</r>", u"bytes that are not UTF-8 at byte 3"},
      {"<r>\xC0\xAF</r>", u"bytes that are not UTF-8 at byte 3"},
      {std::string(100000, '<'), u"a name expected, at line 1, column 2"},
  };
  for (const Case& c : cases) {
    std::u16string problem;
    const bool well_formed = IsWellFormedXml(c.document, &problem);
    // The document is cut in the message, since one of the cases is 100000 characters long.
    EXPECT_EQ(well_formed, c.problem == nullptr) << c.document.substr(0, 60);
    if (c.problem != nullptr) {
      EXPECT_EQ(problem, c.problem) << c.document.substr(0, 60);
    }
  }
  // Deep nesting is not followed by recursion.
  std::string deep;
  for (int i = 0; i < 200000; ++i) {
    deep += "<a>";
  }
  std::u16string problem;
  // At this point 200000 elements are open and none is closed, so the document must be refused at
  // its end; with the end tags added it must pass.
  EXPECT_FALSE(IsWellFormedXml(deep, &problem));
  for (int i = 0; i < 200000; ++i) {
    deep += "</a>";
  }
  EXPECT_TRUE(IsWellFormedXml(deep, &problem));
}

// The reader takes files from the folder as they come: every cut of a real program file, and
// every byte of its headers spoiled, is read or refused without a read outside it.
TEST(ExportNamesTest, ACutOrSpoiledFileIsReadOrRefusedSafely) {
  // The test program's own file serves as the real program file, so no sample has to be kept
  // beside the tests.
  char16_t path[1024];
  ASSERT_TRUE(platform::GetExecutablePath(path, 1024));
  std::string bytes;
  ASSERT_TRUE(platform::ReadWholeFile(path, kMaxExportFileBytes, &bytes));
  std::vector<std::string> names;
  EXPECT_EQ(ReadExportNames(bytes, &names), ExportTable::kRead);
  const size_t head = bytes.size() < 4096 ? bytes.size() : 4096;
  for (size_t cut = 0; cut < head; ++cut) {
    // The result is ignored here and in the loop below: a cut or spoiled file may be read or
    // refused, and what counts is that the call returns. Each cut is a string of its own, so its
    // end is a real end and not the middle of a larger buffer.
    ReadExportNames(bytes.substr(0, cut), &names);
  }
  for (size_t at = 0; at < 512 && at < bytes.size(); ++at) {
    // The byte is put back after each try, so that exactly one byte is wrong at a time.
    const char kept = bytes[at];
    bytes[at] = static_cast<char>(0xff);
    ReadExportNames(bytes, &names);
    bytes[at] = kept;
  }
  EXPECT_EQ(ReadExportNames("not a library", &names), ExportTable::kNotOne);
  EXPECT_EQ(ReadExportNames("", &names), ExportTable::kNotOne);
}

}  // namespace
}  // namespace checker
