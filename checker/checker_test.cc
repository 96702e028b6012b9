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
  };
  for (Case& c : cases) {
    std::vector<char16_t*> argv = {const_cast<char16_t*>(u"flintmere-check")};
    for (std::u16string& a : c.args) {
      argv.push_back(&a[0]);
    }
    Options options;
    bool valid = ParseCommandLine(static_cast<int>(argv.size()), argv.data(), &options);
    EXPECT_EQ(valid, c.valid) << c.args.size();
    if (valid) {
      EXPECT_EQ(options.junit_file, c.args.size() > 1 && c.args[0] == u"--junit" ? c.args[1] : u"");
      EXPECT_EQ(options.help, c.help);
      EXPECT_EQ(options.library, c.library);
      EXPECT_EQ(options.firmware_folder, c.firmware_folder);
    }
  }
}

// Records arrive from a pipe in pieces of any size; only whole records are taken.
TEST(ChannelTest, RecordsSurviveEverySplitOfTheStream) {
  const std::vector<Record> sent = {
      {RecordKind::kNote, {u"Library: C:\\x\\v.dll"}},
      {RecordKind::kCall, {u"oem_get_adapter_info"}},
      {RecordKind::kReturned, {}},
      {RecordKind::kLine, {u"2", u"enumeration fill", u"wrote past \u00e9\u4e2d", u"fix it"}},
      {RecordKind::kBound, {u"", std::u16string(70000, u'x')}},
      {RecordKind::kFinished, {}},
  };
  std::string stream;
  for (const Record& r : sent) {
    stream += EncodeRecord(r);
  }
  for (size_t piece : {size_t{1}, size_t{3}, size_t{7}, size_t{4096}, stream.size()}) {
    std::string buffer;
    std::vector<Record> received;
    for (size_t at = 0; at < stream.size(); at += piece) {
      buffer.append(stream, at, piece);
      ASSERT_TRUE(DecodeRecords(&buffer, &received));
    }
    EXPECT_TRUE(buffer.empty());
    ASSERT_EQ(received.size(), sent.size()) << piece;
    for (size_t i = 0; i < sent.size(); ++i) {
      EXPECT_EQ(received[i].kind, sent[i].kind);
      EXPECT_EQ(received[i].texts, sent[i].texts);
    }
  }
}

TEST(ChannelTest, BytesThatAreNotRecordsAreRefused) {
  for (const std::string& bytes :
       {std::string("hello\n"), std::string("N\x11"), std::string("L\x01\xff\xff\xff\xff")}) {
    std::string buffer = bytes;
    std::vector<Record> received;
    EXPECT_FALSE(DecodeRecords(&buffer, &received)) << bytes;
    EXPECT_TRUE(received.empty());
  }
  std::string cut = EncodeRecord({RecordKind::kNote, {u"a line"}});
  cut.pop_back();
  std::vector<Record> received;
  std::string buffer = cut;
  EXPECT_TRUE(DecodeRecords(&buffer, &received));
  EXPECT_TRUE(received.empty());
  EXPECT_EQ(buffer, cut);
}

// The reader takes files from the folder as they come: every cut of a real program file, and
// every byte of its headers spoiled, is read or refused without a read outside it.
TEST(ExportNamesTest, ACutOrSpoiledFileIsReadOrRefusedSafely) {
  char16_t path[1024];
  ASSERT_TRUE(platform::GetExecutablePath(path, 1024));
  std::string bytes;
  ASSERT_TRUE(platform::ReadWholeFile(path, &bytes));
  std::vector<std::string> names;
  EXPECT_TRUE(ReadExportNames(bytes, &names));
  const size_t head = bytes.size() < 4096 ? bytes.size() : 4096;
  for (size_t cut = 0; cut < head; ++cut) {
    ReadExportNames(bytes.substr(0, cut), &names);
  }
  for (size_t at = 0; at < 512 && at < bytes.size(); ++at) {
    const char kept = bytes[at];
    bytes[at] = static_cast<char>(0xff);
    ReadExportNames(bytes, &names);
    bytes[at] = kept;
  }
  EXPECT_FALSE(ReadExportNames("not a library", &names));
  EXPECT_FALSE(ReadExportNames("", &names));
}

}  // namespace
}  // namespace checker
