#include "ui/user_interface.h"

#include "platform/tool_files.h"

namespace ui {

UserInterface::UserInterface(const char16_t* log_path, int console_width, int console_height)
    : log_path_(), silent_(false), log_(nullptr), console_(nullptr) {
  base::CopyPath(log_path_, log_path);
  console_ = new ConsoleWindow(console_width, console_height);
}

UserInterface::~UserInterface() {
  if (log_ != nullptr) {
    platform::CloseLogFile(log_);
    log_ = nullptr;
  }
  delete console_;
  console_ = nullptr;
}

void UserInterface::Write(const char16_t* format, base::FormatArgs args) {
  if (log_ == nullptr) {
    unsigned long error = 0;
    log_ = platform::OpenLogFile(log_path_, &error);
    if (log_ == nullptr) {
      PrintConsole(this, u"UserInterface::Write(): fopen() %s failed %lu\n",
                   static_cast<const char16_t*>(log_path_), error);
      return;
    }
  }
  std::u16string text;
  // Windows: a folder of the log that was open to changes by others and was put right on the
  // way to the log; the administrator learns of it here.
  for (const std::u16string& folder : platform::TakePutRightFolders()) {
    text += base::Format(
        u"The access list of %s let other accounts change it; it was reset to administrators"
        u" only\n",
        folder.c_str());
  }
  base::FormatTo(&text, format, args);
  std::string bytes = base::EncodeForOutput(text);
  platform::WriteLogFile(log_, bytes.data(), bytes.size());
}

void UserInterface::Display(const char16_t* format, base::FormatArgs args) {
  if (silent_) {
    return;
  }
  std::u16string text;
  base::FormatTo(&text, format, args);
  std::string bytes = base::EncodeForOutput(text);
  platform::WriteStandardOutput(bytes.data(), bytes.size());
}

}  // namespace ui
