#include "vendor_library/image_name.h"

#include <gtest/gtest.h>

#include <string>

namespace vendor {
namespace {

TEST(ImageNameTest, OnlyTheNameOfAFileInTheFolderIsAFileName) {
  struct Case {
    std::u16string name;
    ImageName expected;
  } cases[] = {
      {u"boot.img", ImageName::kFileName},
      {u"boot image v1.2.bin", ImageName::kFileName},
      {u" boot.img", ImageName::kFileName},
      {u"boot.img.", ImageName::kFileName},  // Windows strips the dot: boot.img, still here
      {u"..boot", ImageName::kFileName},
      {u"ab:c", ImageName::kFileName},  // a stream of the file ab, in the folder
      {u"\u00e9:b", ImageName::kFileName},
      {u"", ImageName::kEmpty},
      {u"..\\vendor.dll", ImageName::kPath},
      {u"../FW", ImageName::kPath},
      {u"sub/", ImageName::kPath},
      {u"sub\\boot.img", ImageName::kPath},
      {u"/", ImageName::kPath},
      {u"\\", ImageName::kPath},
      {u"\\\\server\\share\\boot.img", ImageName::kPath},
      {u"/etc/hostname", ImageName::kPath},
      {u"C:\\Windows\\win.ini", ImageName::kPath},
      {u"C:boot.img", ImageName::kPath},
      {u"z:", ImageName::kPath},
      {u".", ImageName::kFolderName},
      {u"..", ImageName::kFolderName},
      {u"...", ImageName::kFolderName},
      {u" ", ImageName::kFolderName},
      {u"   ", ImageName::kFolderName},
      {u" . ", ImageName::kFolderName},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClassifyImageName(c.name.c_str(), c.name.size() + 1), c.expected)
        << std::string(c.name.begin(), c.name.end());
  }
}

// A field without its NUL is read to its capacity, never past it.
TEST(ImageNameTest, AFieldIsReadNoFurtherThanItsCapacity) {
  const char16_t field[] = {u'.', u'.', u'/', u'x'};
  EXPECT_EQ(ClassifyImageName(field, 2), ImageName::kFolderName);
  EXPECT_EQ(ClassifyImageName(field, 3), ImageName::kPath);
  EXPECT_EQ(ClassifyImageName(field, 0), ImageName::kEmpty);
}

}  // namespace
}  // namespace vendor
