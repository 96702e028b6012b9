// A temporary folder and the file helpers of the tests that use one. Nothing of the tool's own
// here, so that the tests of every layer, platform/ included, may use it.
#ifndef FLINTMERE_TESTS_TEMP_FOLDER_H_
#define FLINTMERE_TESTS_TEMP_FOLDER_H_

#include <filesystem>
#include <string>

namespace testing_support {

// A fresh folder under the system's temporary folder, removed with the object.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::string ReadFileBytes(const std::filesystem::path& path);
std::u16string ToU16(const std::filesystem::path& path);

}  // namespace testing_support

#endif  // FLINTMERE_TESTS_TEMP_FOLDER_H_
