// Fixtures shared by the unit tests: temporary firmware folders and image files built
// independently of the parser under test.
#ifndef FLINTMERE_SIM_TESTS_SUPPORT_H_
#define FLINTMERE_SIM_TESTS_SUPPORT_H_

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace sim_test {

// A fresh folder under the system temporary folder, removed with everything in it. Its
// name holds non-ASCII letters and a space, so UTF-16 path handling is exercised too.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::u16string u16() const { return path_.u16string(); }
  // name is UTF-8, relative to the folder.
  std::filesystem::path at(std::string_view name) const;
  std::u16string u16(std::string_view name) const { return at(name).u16string(); }

  void write(std::string_view name, std::string_view content) const;
  std::string read(std::string_view name) const;
  bool exists(std::string_view name) const;
  void remove(std::string_view name) const;
  // Names of the entries in the folder, sorted, UTF-8.
  std::vector<std::string> list() const;

 private:
  std::filesystem::path path_;
};

// An image file in the documented format with a correct checksum.
std::string make_image(std::string_view type, std::string_view version,
                       std::string_view payload = "simulated payload\n");

// The UTF-8 form of a library text, for assertions.
std::string utf8(const char16_t* text);

}  // namespace sim_test

#endif  // FLINTMERE_SIM_TESTS_SUPPORT_H_
