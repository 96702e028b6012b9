#include "ui/console_window.h"

namespace ui {

ConsoleWindow::ConsoleWindow(int width, int height)
    : output_(platform::GetStandardOutputHandle()), saved_(), saved_valid_(false) {
  saved_valid_ = platform::ReadConsoleState(output_, &saved_);
  if (!saved_valid_) {
    return;
  }
  // Window first, then buffer: the console refuses a buffer smaller than the current window.
  // A refused change simply does not happen.
  platform::SetConsoleWindow(output_, 0, 0, static_cast<int16_t>(width - 1),
                             static_cast<int16_t>(height - 1));
  platform::SetConsoleBufferSize(output_, static_cast<int16_t>(width),
                                 static_cast<int16_t>(height));
}

ConsoleWindow::~ConsoleWindow() {
  Restore();
}

void ConsoleWindow::Restore() {
  if (!saved_valid_) {
    return;
  }
  platform::SetConsoleAttributes(output_, saved_.attributes);
  platform::SetConsoleBufferSize(output_, saved_.buffer_columns, saved_.buffer_rows);
  platform::SetConsoleWindow(output_, saved_.window_left, saved_.window_top, saved_.window_right,
                             saved_.window_bottom);
}

}  // namespace ui
