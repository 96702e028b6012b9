#include "app/run_record.h"

#include <utility>

#include "base/result_codes.h"
#include "platform/crash.h"
#include "platform/files.h"
#include "platform/local_time.h"
#include "platform/log_folder.h"
#include "platform/process.h"

namespace app {

// Swaps a final ".log" for "-run.json", or appends when there is none: "a.log" gives "a-run.json",
// "a.txt" gives "a.txt-run.json". The match is case-sensitive, so "A.LOG" gives "A.LOG-run.json".
std::u16string RunRecordPath(const std::u16string& log_path) {
  static const std::u16string kSuffix = u".log";
  if (log_path.size() >= kSuffix.size() &&
      log_path.compare(log_path.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0) {
    return log_path.substr(0, log_path.size() - kSuffix.size()) + u"-run.json";
  }
  return log_path + u"-run.json";
}

// A null argument is kept as an empty string, so positions in the recorded command line still
// match argv. If the clock fails, start_known_ stays false and "started" is written as null.
void RunRecord::Begin(int argc, char16_t** argv) {
  for (int i = 0; i < argc; ++i) {
    command_line_.emplace_back(argv[i] != nullptr ? argv[i] : u"");
  }
  start_known_ = platform::GetLocalTimeAndOffset(&start_, &start_offset_);
  process_id_ = platform::CurrentProcessId();
}

// Until this has run path_ is empty and Open creates nothing. The log path must not be null, since
// a string is built from it.
void RunRecord::SetLogPath(const char16_t* log_path) {
  path_ = RunRecordPath(log_path);
}

void RunRecord::SetLibrarySearch(const vendor::LibrarySearch& search) {
  have_library_ = true;
  library_search_ = search;
}

void RunRecord::SetCommandLine(const CommandLine& line) {
  command_line_read_ = true;
  flags_ = line.flags;
  mode_ = line.mode;
  report_path_ = line.report_path;
}

void RunRecord::SetUsage(const CommandLine& line) {
  usage_ = true;
  refusal_ = line.refusal;
  refused_ = line.refused;
  combined_with_ = line.combined_with;
}

void RunRecord::SetEnumerationFailure(int32_t code, const std::u16string& text) {
  enumeration_failed_ = true;
  enumeration_code_ = code;
  enumeration_text_ = text;
}

// Three outcomes are told apart: taken, held by another run, or neither. Only in the last does
// WriteTail show the error number.
void RunRecord::SetRunLock(bool taken, bool held_by_another_run, unsigned long error) {
  run_lock_tried_ = true;
  run_lock_taken_ = taken;
  run_lock_held_ = held_by_another_run;
  run_lock_error_ = error;
}

void RunRecord::SetAdapters(std::shared_ptr<const firmware::AdapterList> adapters) {
  adapters_ = std::move(adapters);
  update_.stream = this;
}

bool RunRecord::Open() {
  if (file_ == nullptr && !path_.empty()) {
    unsigned long error = 0;
    bool folder_opened = false;
    file_ = platform::CreateTemporaryFile(path_.c_str(), &error, &folder_opened);
    if (file_ == nullptr && folder_opened) {
      not_written_ = true;
      write_error_ = error;
    }
  }
  return file_ != nullptr;
}

void RunRecord::Write(const std::string& bytes, bool flush) {
  buffer_ += bytes;
  WriteBuffered(flush);
}

void RunRecord::WriteBuffered(bool flush) {
  if (file_ != nullptr && (flush || buffer_.size() >= kWriteChunk)) {
    platform::WriteTemporaryFile(file_, buffer_.data(), buffer_.size());
    buffer_.clear();
  }
}

void RunRecord::WriteAdaptersThrough(int32_t last) {
  // An exception here (memory) must never reach the run: the record is given up instead.
  try {
    {
      platform::OutputSection section;
      if (adapters_ == nullptr || adapters_written_ || broken_) {
        return;
      }
      if (!head_written_) {
        if (!Open()) {
          return;
        }
        buffer_.reserve(kWriteChunk + kWriteChunk / 4);  // a chunk and the adapter that ends it
        Write("{\"adapters\":[");
        head_written_ = true;
      }
    }
    // One adapter at a time, while its records are fresh in the cache, so that the record
    // never needs memory for all of them at once; a section each, so that a fault on another
    // thread finds the stream between two adapters.
    for (;;) {
      platform::OutputSection section;
      if (adapters_ == nullptr || broken_ || streamed_ > last || streamed_ >= adapters_->count()) {
        break;
      }
      if (streamed_ > 0) {
        buffer_ += ',';
      }
      AppendAdapter(streamed_, &buffer_);
      WriteBuffered();
      ++streamed_;
    }
  } catch (...) {
    broken_ = true;
  }
}

void RunRecord::WriteAdapters() {
  if (adapters_ != nullptr && !adapters_written_) {
    WriteAdaptersThrough(adapters_->count() - 1);
  }
  platform::OutputSection section;
  if (adapters_written_) {
    return;
  }
  if (adapters_ == nullptr && Open()) {
    Write("{\"adapters\":null");
    head_written_ = true;
  }
  if (!head_written_ || broken_) {
    adapters_written_ = true;
    adapters_ = nullptr;
    return;
  }
  if (adapters_ != nullptr) {
    Write("]");
  }
  try {
    buffer_ += ",\"plan\":";
    if (adapters_ != nullptr && mode_ == Mode::kCheckVersions) {
      AppendPlan(&buffer_);
    } else {
      buffer_ += "null";
    }
    Write(",");
  } catch (...) {
    broken_ = true;
  }
  adapters_written_ = true;
  adapters_ = nullptr;
}

void RunRecord::Finish(int32_t code, End end, const char* fault_text, bool interrupted) {
  if (finished_) {
    return;
  }
  // A fault inside a mode comes before the adapters were written: they are still there.
  WriteAdapters();
  platform::OutputSection section;
  if (finished_) {
    return;
  }
  finished_ = true;
  if (file_ == nullptr) {
    return;
  }
  if (broken_) {
    platform::DiscardTemporaryFile(file_);
    file_ = nullptr;
    return;
  }
  try {
    Write(Tail(code, end, fault_text, interrupted), true);
  } catch (...) {
    platform::DiscardTemporaryFile(file_);
    file_ = nullptr;
    return;
  }
  unsigned long error = 0;
  if (!platform::CommitTemporaryFile(file_, &error)) {
    not_written_ = true;
    write_error_ = error;
  }
  file_ = nullptr;
}

bool RunRecord::CodeIsVendors(int32_t code) const {
  if (code == 0) {
    return false;
  }
  // An enumeration's code passes through, unless the tool gave it (no entry point, no memory).
  if (enumeration_failed_ && code == enumeration_code_) {
    return code < base::VENDOR_NOT_AVAILABLE || code > base::ANOTHER_RUN_IN_PROGRESS;
  }
  // The update loop ends with its last failure: a flash's result, or the tool's refusal of an
  // entry.
  return update_.ran && code == update_.last_failure && update_.last_failure_is_vendors;
}

}  // namespace app
