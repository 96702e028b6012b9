// Gives the console a fixed geometry for the run and puts it back as it was found.
#ifndef FLINTMERE_UI_CONSOLE_WINDOW_H_
#define FLINTMERE_UI_CONSOLE_WINDOW_H_

#include "platform/console.h"

namespace ui {

class ConsoleWindow {
 public:
  // `calls` must outlive the window.
  ConsoleWindow(const platform::ConsoleCalls& calls, int width, int height);
  ~ConsoleWindow();
  ConsoleWindow(const ConsoleWindow&) = delete;
  ConsoleWindow& operator=(const ConsoleWindow&) = delete;

  void Restore();

 private:
  const platform::ConsoleCalls& calls_;
  void* output_;
  platform::ConsoleState saved_;
  bool saved_valid_;  // false when standard output is no console: nothing is touched
};

}  // namespace ui

#endif  // FLINTMERE_UI_CONSOLE_WINDOW_H_
