// The run record: one JSON file beside the log that says, for automation, what this run was
// and did. It is filled as the run goes and written twice over: the adapters, streamed one by
// one before their records are released, and the end (times, exit code, totals) by the trailer
// or the fault report. Writing it never changes what console and log show. What it says of the
// adapters, the plan and the codes is what the modes decided and handed it; run_record.cc keeps
// the record and writes its file, run_record_json.cc gives its JSON text.
#ifndef FLINTMERE_APP_RUN_RECORD_H_
#define FLINTMERE_APP_RUN_RECORD_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/mode.h"
#include "base/run_flags.h"
#include "firmware/adapters.h"
#include "firmware/outcome.h"
#include "platform/local_time.h"
#include "vendor_library/library_search.h"
#include "vendor_library/oem_abi.h"

namespace platform {
struct TemporaryFile;
}

namespace app {

constexpr int kRunRecordSchemaVersion = 2;

// "flintmere.log" -> "flintmere-run.json"; any other name gets "-run.json" appended.
std::u16string RunRecordPath(const std::u16string& log_path);

// The text as the log shows its bytes (a unit above 255 as '?', a line feed as CR LF), in UTF-8.
std::string LogText(const std::u16string& text);

class RunRecord : private firmware::AdapterStream {
 public:
  // kUsage: the run showed the usage text and ended there, without a trailer.
  enum class End { kNormal, kFault, kUsage };

  // Before anything else: the command line as given, the start time and the process id.
  void Begin(int argc, char16_t** argv);
  void SetLogPath(const char16_t* log_path);
  void SetLibrarySearch(const vendor::LibrarySearch& search);
  void SetStartUpFailed() { start_up_failed_ = true; }
  // The command line as parsed (its flags, mode and report path).
  void SetCommandLine(const CommandLine& line);
  // A command line that ended the run with the usage text: no mode ran, and why.
  void SetUsage(const CommandLine& line);
  // The arguments as given, before the parse rewrote any of them.
  const std::vector<std::u16string>& command_line() const { return command_line_; }
  void SetEnumerationFailure(int32_t code, const std::u16string& text);
  // A flashing mode's try for the machine-wide lock: taken, held by another run, or neither
  // (then `error` is the lock file's error number).
  void SetRunLock(bool taken, bool held_by_another_run, unsigned long error);
  // The adapters enumerated, kept until they are written: the update loop hands each over as it
  // finishes it (update_outcome()), WriteAdapters the rest.
  void SetAdapters(std::shared_ptr<const firmware::AdapterList> adapters);
  firmware::UpdateOutcome* update_outcome() { return &update_; }
  firmware::CheckOutcome* check_outcome() { return &check_; }
  firmware::LibraryOutcome* library_outcome() { return &library_; }
  // Streams the adapters not yet written into a new temporary record and lets go of them.
  void WriteAdapters();
  // Writes the end and puts the record in place. Once only; `fault_text` may be null.
  void Finish(int32_t code, End end, const char* fault_text, bool interrupted);
  // Whether the record could not be made, written or put in place in the log's folder (one that
  // could not be opened keeps the log out too, which the log's own messages tell), and why.
  bool NotWritten(unsigned long* error) const {
    *error = write_error_;
    return not_written_;
  }
  const std::u16string& path() const { return path_; }

 private:
  bool Open();
  void AdapterFinished(int32_t adapter) override { WriteAdaptersThrough(adapter); }
  // Streams the adapters up to `last`.
  void WriteAdaptersThrough(int32_t last);
  // Appended to what is buffered, which is written in chunks of kWriteChunk bytes, the last
  // when `flush` is set.
  void Write(const std::string& bytes, bool flush = false);
  void WriteBuffered(bool flush = false);
  static constexpr size_t kWriteChunk = 256 * 1024;
  // The run's code is the vendor library's own, though it may equal one of the tool's.
  bool CodeIsVendors(int32_t code) const;

  // The JSON text (run_record_json.cc): an adapter of "adapters", the value of "plan" (-n: the
  // entries an update would flash), and the members after them with the closing brace.
  void AppendAdapter(int32_t index, std::string* out) const;
  void AppendPlan(std::string* out) const;
  std::string Tail(int32_t code, End end, const char* fault_text, bool interrupted) const;
  const std::string& TextOf(int32_t index) const;

  std::vector<std::u16string> command_line_;
  platform::LocalTime start_ = {};
  int start_offset_ = 0;
  bool start_known_ = false;
  unsigned long process_id_ = 0;
  std::u16string path_;
  bool have_library_ = false;
  vendor::LibrarySearch library_search_;
  bool start_up_failed_ = false;
  bool command_line_read_ = false;
  base::RunFlags flags_ = 0;
  Mode mode_ = Mode::kUpdateAdapters;
  std::u16string report_path_;
  bool usage_ = false;
  Refusal refusal_ = Refusal::kNone;
  int refused_ = 0;
  int combined_with_ = 0;
  bool enumeration_failed_ = false;
  int32_t enumeration_code_ = 0;
  std::u16string enumeration_text_;
  bool run_lock_tried_ = false;
  bool run_lock_taken_ = false;
  bool run_lock_held_ = false;
  unsigned long run_lock_error_ = 0;
  std::shared_ptr<const firmware::AdapterList> adapters_;  // null once written
  firmware::UpdateOutcome update_;
  mutable std::vector<std::string> texts_;  // update_.texts as the record writes them
  firmware::CheckOutcome check_;
  firmware::LibraryOutcome library_;
  platform::TemporaryFile* file_ = nullptr;
  std::string buffer_;
  bool head_written_ = false;
  int32_t streamed_ = 0;
  bool broken_ = false;  // building the record failed: it is given up
  bool adapters_written_ = false;
  bool finished_ = false;
  bool not_written_ = false;
  unsigned long write_error_ = 0;
};

}  // namespace app

#endif  // FLINTMERE_APP_RUN_RECORD_H_
