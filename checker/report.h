// The lines of the checker's report. In the child process that runs the library, each line goes
// to the parent as it is made; the parent prints it at once, counts it and keeps it for the
// JUnit file, so that a library that brings its process down still leaves every line before.
#ifndef FLINTMERE_CHECKER_REPORT_H_
#define FLINTMERE_CHECKER_REPORT_H_

#include <chrono>
#include <string>
#include <vector>

#include "checker/channel.h"

namespace checker {

enum class Verdict { kPass, kWarn, kFail, kSkip };

struct CheckLine {
  Verdict verdict;
  std::u16string check;
  std::u16string evidence;
  std::u16string fix;  // empty on PASS and SKIP
  double seconds = 0;  // from the line before (or the start) to this one, as the parent saw it
};

class Report {
 public:
  Report() = default;
  // A report whose lines go to the parent process through `pipe`, each record marked with the
  // run's `secret`.
  Report(void* pipe, const std::string& secret) : pipe_(pipe), writer_(secret) {}

  // A FAIL or WARN names in `fix` what the library's author changes.
  void Add(Verdict verdict, const std::u16string& check, const std::u16string& evidence,
           const std::u16string& fix = std::u16string());
  void Skip(const std::u16string& check, const std::u16string& why);
  void Note(const std::u16string& line);
  // Around every call into the library, so that the parent can name the entry point that
  // ended its process.
  void Calling(const char16_t* entry_point);
  // Around the load of a library, whose initialisation runs the library's code.
  void Loading(const std::u16string& path);
  void Returned();
  void Send(const Record& record);

  // The counts, the summary line and the lines kept, in the parent.
  int count(Verdict verdict) const { return counts_[static_cast<int>(verdict)]; }
  std::u16string Summary() const;
  const std::vector<CheckLine>& lines() const { return lines_; }

 private:
  void* pipe_ = nullptr;
  RecordWriter writer_{std::string()};
  int counts_[4] = {0, 0, 0, 0};
  std::vector<CheckLine> lines_;
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

// The line as printed: "FAIL check: evidence; fix: what to change".
std::u16string LineText(const CheckLine& line);

// `text` as the console report shows what a library may have written: control characters as
// escapes (\r, \n, \t, \x1b), so that no text ends a line there or moves the cursor.
std::u16string Printable(const std::u16string& text);

}  // namespace checker

#endif  // FLINTMERE_CHECKER_REPORT_H_
