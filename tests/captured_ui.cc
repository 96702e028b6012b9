#include "tests/captured_ui.h"

#include <gtest/gtest.h>

namespace testing_support {

CapturedUi::CapturedUi() : log_path_(folder_.path() / "test.log"), capturing_(true) {
  ui_.reset(new ui::UserInterface(ToU16(log_path_).c_str(), 121, 65));
  testing::internal::CaptureStdout();
}

CapturedUi::~CapturedUi() {
  ui_.reset();
  if (capturing_) {
    testing::internal::GetCapturedStdout();
  }
}

std::string CapturedUi::TakeConsole() {
  std::string text = testing::internal::GetCapturedStdout();
  testing::internal::CaptureStdout();
  return text;
}

std::string CapturedUi::CloseAndReadLog() {
  ui_.reset();
  return ReadFileBytes(log_path_);
}

}  // namespace testing_support
