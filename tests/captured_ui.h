// A UserInterface whose console and log the test can read, for the tests of ui/ and the
// layers above.
#ifndef FLINTMERE_TESTS_CAPTURED_UI_H_
#define FLINTMERE_TESTS_CAPTURED_UI_H_

#include <filesystem>
#include <memory>
#include <string>

#include "tests/temp_folder.h"
#include "ui/user_interface.h"

namespace testing_support {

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

}  // namespace testing_support

#endif  // FLINTMERE_TESTS_CAPTURED_UI_H_
