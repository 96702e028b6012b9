#include "tests/temp_folder.h"

#include <fstream>
#include <random>
#include <sstream>

namespace testing_support {

TempFolder::TempFolder() {
  std::random_device random;
  auto base = std::filesystem::temp_directory_path();
  for (;;) {
    // One level below a folder of our own: the tool trusts a log only in folders that no one
    // else may change, which the shared temporary folder is not.
    std::filesystem::path own = base / ("flintmere-unit-" + std::to_string(random()));
    if (std::filesystem::create_directory(own)) {
      path_ = own / "files";
      std::filesystem::create_directory(path_);
      break;
    }
  }
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_.parent_path(), ignored);
}

std::string ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::u16string ToU16(const std::filesystem::path& path) {
  return path.u16string();
}

}  // namespace testing_support
