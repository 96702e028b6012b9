#include "vendor_library/library_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "platform/files.h"
#include "platform/libraries.h"
#include "tests/temp_folder.h"

namespace vendor {
namespace {

TEST(CandidateNameTest, EndsInTheSuffixInAnyCase) {
  const std::u16string suffix(platform::kLibrarySuffix);
  std::u16string upper(suffix);
  // Shifts only a to z, so a suffix of .dll would become .DLL with its dot untouched and no locale
  // involved.
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](char16_t c) { return c >= u'a' && c <= u'z' ? c - u'a' + u'A' : c; });
  struct Case {
    std::u16string name;
    bool candidate;
  } cases[] = {
      {u"vendor" + suffix, true},
      {u"VENDOR" + upper, true},
      {suffix, true},
      {u"vendor-old" + suffix, true},
      {u"vendor" + suffix + u"_old", false},
      {u"vendor" + suffix + u"x", false},
      {u"vendor" + suffix.substr(1), false},
      {u"vendor" + suffix + u".bak", false},
      {suffix.substr(1), false},
      {u"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsCandidateName(c.name), c.candidate) << std::string(c.name.begin(), c.name.end());
  }
}

TEST(SearchFolderTest, WithoutAFolderNothingIsSearched) {
  // The cast gives both list elements one type; a bare nullptr beside u"" would leave the loop's
  // list type undeducible.
  for (const char16_t* folder : {static_cast<const char16_t*>(nullptr), u""}) {
    LibrarySearch search = SearchFolder(folder);
    EXPECT_EQ(search.outcome, LibrarySearch::Outcome::kNoFolder);
    EXPECT_EQ(search.library, nullptr);
    EXPECT_TRUE(search.passed_over.empty());
  }
}

TEST(SearchFolderTest, PassesOverWhatCannotBeLoaded) {
  testing_support::TempFolder folder;
  const std::u16string suffix(platform::kLibrarySuffix);
  const std::u16string root = testing_support::ToU16(folder.path());
  EXPECT_EQ(SearchFolder(root.c_str()).outcome, LibrarySearch::Outcome::kNoCandidate);

  // This name passes the suffix rule, so only the entry being a directory can keep it from being a
  // candidate.
  std::filesystem::create_directory(folder.path() / std::filesystem::path(u"folder" + suffix));
  std::ofstream(folder.path() / std::filesystem::path(u"notes" + suffix + u"_old")) << "x";
  EXPECT_EQ(SearchFolder(root.c_str()).outcome, LibrarySearch::Outcome::kNoCandidate);

  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // search opens the file.
  std::ofstream(folder.path() / std::filesystem::path(u"junk" + suffix)) << "not a library";
  LibrarySearch search = SearchFolder(root.c_str());
  EXPECT_EQ(search.outcome, LibrarySearch::Outcome::kNoneQualifies);
  // Stops the test before element 0 of an empty list is read. The count of one also shows that the
  // directory and the notes file are not reported.
  ASSERT_EQ(search.passed_over.size(), 1u);
  EXPECT_EQ(search.passed_over[0].path, root + platform::kPathSeparator + u"junk" + suffix);
  EXPECT_FALSE(search.passed_over[0].loaded);
  EXPECT_EQ(search.library, nullptr);
}

}  // namespace
}  // namespace vendor
