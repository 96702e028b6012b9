#include "ui/console_window.h"

namespace ui {

ConsoleWindow::ConsoleWindow(const platform::ConsoleCalls& calls, int width, int height)
    : calls_(calls), output_(calls.get_standard_output_handle()), saved_(), saved_valid_(false) {
  saved_valid_ = calls_.read_state(output_, &saved_);
  if (!saved_valid_) {
    return;
  }
  // Window first, then buffer: the console refuses a buffer smaller than the current window.
  // A refused change simply does not happen.
  calls_.set_window(output_, 0, 0, static_cast<int16_t>(width - 1),
                    static_cast<int16_t>(height - 1));
  calls_.set_buffer_size(output_, static_cast<int16_t>(width), static_cast<int16_t>(height));
}

ConsoleWindow::~ConsoleWindow() {
  Restore();
}

void ConsoleWindow::Restore() {
  if (!saved_valid_) {
    return;
  }
  calls_.set_attributes(output_, saved_.attributes);
  calls_.set_buffer_size(output_, saved_.buffer_columns, saved_.buffer_rows);
  calls_.set_window(output_, saved_.window_left, saved_.window_top, saved_.window_right,
                    saved_.window_bottom);
}

}  // namespace ui
