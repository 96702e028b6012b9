#include "ui/user_interface.h"

#include "platform/crash.h"
#include "platform/log_folder.h"
#include "platform/standard_streams.h"

namespace ui {

UserInterface::UserInterface(const char16_t* log_path, int console_width, int console_height)
    : log_path_(), silent_(false), log_(nullptr), console_(nullptr) {
  base::CopyPath(log_path_, log_path);
  console_ = new ConsoleWindow(platform::SystemConsole(), console_width, console_height);
  // A line of the line limit fits even when every unit is a line feed (two bytes each); a
  // longer message (a vendor text) grows the buffer once and it stays grown.
  bytes_.reserve(2 * base::kLineChars);
}

UserInterface::~UserInterface() {
  if (log_ != nullptr) {
    platform::CloseLogFile(log_);
    log_ = nullptr;
  }
  delete console_;
  console_ = nullptr;
}

const std::string& UserInterface::Encode(const char16_t* format, base::FormatArgs args) {
  bytes_.clear();
  base::FormatForOutputTo(&bytes_, format, args);
  return bytes_;
}

bool UserInterface::OpenLog() {
  if (log_ != nullptr) {
    return true;
  }
  unsigned long error = 0;
  log_ = platform::OpenLogFile(log_path_, &error);
  if (log_ == nullptr) {
    PrintConsole(this, u"UserInterface::Write(): fopen() %s failed %lu\n",
                 static_cast<const char16_t*>(log_path_), error);
    return false;
  }
  ReportPutRightFolders();
  return true;
}

// Windows: a folder of the log that was open to changes by others was put right on the way to
// the log; the administrator learns of it here. Rare, so it may allocate, but it must leave
// bytes_ alone: the message being written may be in it.
void UserInterface::ReportPutRightFolders() {
  for (const std::u16string& folder : platform::TakePutRightFolders()) {
    std::string line = base::EncodeForOutput(base::Format(
        u"The access list of %s let other accounts change it; it was reset to administrators"
        u" only\n",
        folder.c_str()));
    platform::WriteLogFile(log_, line.data(), line.size());
  }
}

// Every write is an output section: once a fault is being reported on another thread, the
// run says nothing more.
void UserInterface::Write(const char16_t* format, base::FormatArgs args) {
  platform::OutputSection section;
  if (!OpenLog()) {
    return;
  }
  const std::string& bytes = Encode(format, args);
  platform::WriteLogFile(log_, bytes.data(), bytes.size());
}

void UserInterface::Display(const char16_t* format, base::FormatArgs args) {
  platform::OutputSection section;
  if (silent_) {
    return;
  }
  const std::string& bytes = Encode(format, args);
  platform::WriteStandardOutput(bytes.data(), bytes.size());
}

void UserInterface::WriteErrorWhenSilent(const char16_t* format, base::FormatArgs args) {
  platform::OutputSection section;
  if (!silent_) {
    return;
  }
  const std::string& bytes = Encode(format, args);
  platform::WriteStandardError(bytes.data(), bytes.size());
}

void UserInterface::DisplayAndWrite(const char16_t* format, base::FormatArgs args) {
  platform::OutputSection section;
  if (silent_) {
    Write(format, args);
    return;
  }
  Display(format, args);
  // A failed open reports through the same buffer; the text of this call is dropped then.
  if (OpenLog()) {
    platform::WriteLogFile(log_, bytes_.data(), bytes_.size());
  }
}

}  // namespace ui
