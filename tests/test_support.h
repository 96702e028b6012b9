// Shared pieces of the unit tests: temporary folders, the recording fakes of the console and
// the vendor library (both handed in as values), and a UserInterface whose console and log the test
// can read.
#ifndef FLINTMERE_TESTS_TEST_SUPPORT_H_
#define FLINTMERE_TESTS_TEST_SUPPORT_H_

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "firmware/adapters.h"
#include "platform/console.h"
#include "ui/user_interface.h"
#include "vendor_library/oem_abi.h"
#include "vendor_library/vendor_binding.h"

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

// A UserInterface logging into a temporary folder, with standard output captured.
class CapturedUi {
 public:
  CapturedUi();
  ~CapturedUi();
  ui::UserInterface* get() { return ui_.get(); }
  // Console bytes since the last call; stops and restarts the capture.
  std::string TakeConsole();
  // Closes the log (destroys the UserInterface) and returns its bytes.
  std::string CloseAndReadLog();
  const std::filesystem::path& log_path() const { return log_path_; }

 private:
  TempFolder folder_;
  std::filesystem::path log_path_;
  std::unique_ptr<ui::UserInterface> ui_;
  bool capturing_;
};

// Answer bytes from a string, for the prompt reader; one byte may be pushed back.
struct StringInput {
  std::string bytes;
  size_t next = 0;
  int pushed = -1;

  static int Read(void* self) {
    auto* in = static_cast<StringInput*>(self);
    if (in->pushed >= 0) {
      int c = in->pushed;
      in->pushed = -1;
      return c;
    }
    return in->next < in->bytes.size() ? static_cast<unsigned char>(in->bytes[in->next++]) : -1;
  }
  static void Unread(void* self, int byte) { static_cast<StringInput*>(self)->pushed = byte; }
};

// What the fake console calls recorded, as "name args" lines, and what ReadConsoleState gives.
struct FakeConsole {
  bool readable = false;
  platform::ConsoleState state = {};
  std::vector<std::string> calls;
};
FakeConsole& Console();
// Console calls that record into Console(), for ui::ConsoleWindow.
const platform::ConsoleCalls& FakeConsoleCalls();

// The scripted vendor library of the in-process tests.
struct FakeVendor {
  std::deque<int32_t> flash_results;  // consumed one per flash; 0 when empty
  int32_t discovery_result = 0;
  int32_t flash_with_file_result = 0;
  std::vector<std::string> calls;
  std::u16string text;
};
FakeVendor& Vendor();
// The binding of the in-process tests: every entry point is a function of the fake above.
vendor::Binding* FakeBinding();

// A list holding copies of `records`, as an enumeration would leave it.
firmware::AdapterList MakeAdapterList(const std::vector<AdapterInfo>& records);

}  // namespace testing_support

#endif  // FLINTMERE_TESTS_TEST_SUPPORT_H_
