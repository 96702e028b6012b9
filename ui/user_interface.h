// The one object through which the tool prints, and its three routes: PrintBoth (console, then
// log), PrintLog and PrintConsole. Silent mode keeps everything off the console; there, and only
// there, PrintErrorWhenSilent writes to standard error. A message is formatted straight into
// output bytes, in one buffer that lives as long as the object and starts with room for a full
// line: printing allocates only for a message longer than any before it.
#ifndef FLINTMERE_UI_USER_INTERFACE_H_
#define FLINTMERE_UI_USER_INTERFACE_H_

#include <string>

#include "base/file_locations.h"
#include "base/format.h"
#include "platform/log_folder.h"
#include "ui/console_window.h"

namespace ui {

class UserInterface {
 public:
  UserInterface(const char16_t* log_path, int console_width, int console_height);
  ~UserInterface();
  UserInterface(const UserInterface&) = delete;
  UserInterface& operator=(const UserInterface&) = delete;

  void SetSilent(bool silent) { silent_ = silent; }
  bool silent() const { return silent_; }
  // The log as last opened, or null; for a report written without this object.
  const platform::LogFile* log_file() const { return log_; }

  // The log writer: opens the log at the first call, and again at each call after a failed
  // open (the text of a failed attempt is lost). Flushed after every message.
  void Write(const char16_t* format, base::FormatArgs args);
  // The console writer; does nothing in silent mode.
  void Display(const char16_t* format, base::FormatArgs args);
  // Display, then Write, with the text formatted once for both.
  void DisplayAndWrite(const char16_t* format, base::FormatArgs args);
  // Standard error, in silent mode only: a script that ran the tool silently learns there what
  // an interactive run shows on the console. Never the log.
  void WriteErrorWhenSilent(const char16_t* format, base::FormatArgs args);

 private:
  // True when the log is open, after opening it if need be; a failed open is reported.
  bool OpenLog();
  void ReportPutRightFolders();
  const std::string& Encode(const char16_t* format, base::FormatArgs args);

  char16_t log_path_[base::kPathChars];
  bool silent_;
  platform::LogFile* log_;
  ConsoleWindow* console_;
  std::string bytes_;  // the message being written; its capacity is kept from one to the next
};

template <typename... A>
void PrintBoth(UserInterface* ui, const char16_t* format, const A&... args) {
  ui->DisplayAndWrite(format, base::MakeFormatArgs(args...).list());
}

template <typename... A>
void PrintLog(UserInterface* ui, const char16_t* format, const A&... args) {
  ui->Write(format, base::MakeFormatArgs(args...).list());
}

template <typename... A>
void PrintConsole(UserInterface* ui, const char16_t* format, const A&... args) {
  ui->Display(format, base::MakeFormatArgs(args...).list());
}

template <typename... A>
void PrintErrorWhenSilent(UserInterface* ui, const char16_t* format, const A&... args) {
  ui->WriteErrorWhenSilent(format, base::MakeFormatArgs(args...).list());
}

}  // namespace ui

#endif  // FLINTMERE_UI_USER_INTERFACE_H_
