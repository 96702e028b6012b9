/*
 * Makes each result into a line of text and delivers it, in one of two ways chosen by whether
 * pipe_ is null. With a pipe, each reporting call becomes a record that writer_ frames and Send
 * passes to the parent, and nothing is counted or printed here. Without one, Add times, counts,
 * keeps and prints the line, while Calling, Loading and Returned do nothing.
 */
#include "checker/report.h"

#include "base/format.h"
#include "platform/child_process.h"
#include "platform/standard_streams.h"

namespace checker {

namespace {

// Indexed by the value of Verdict, as counts_ is, so the words must stay in the enum's order.
const char16_t* const kWords[] = {u"PASS", u"WARN", u"FAIL", u"SKIP"};

}  // namespace

std::u16string LineText(const CheckLine& line) {
  std::u16string text =
      base::Format(u"%s %s: %s", kWords[static_cast<int>(line.verdict)], line.check, line.evidence);
  if (!line.fix.empty()) {
    text += u"; fix: " + line.fix;
  }
  return text;
}

std::u16string Printable(const std::u16string& text) {
  std::u16string shown;
  for (char16_t c : text) {
    if (c == u'\r') {
      shown += u"\\r";
    } else if (c == u'\n') {
      shown += u"\\n";
    } else if (c == u'\t') {
      shown += u"\\t";
    } else if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
      shown += base::Format(u"\\x%02x", static_cast<unsigned>(c));
    } else {
      shown += c;
    }
  }
  return shown;
}

void Report::Add(Verdict verdict, const std::u16string& check, const std::u16string& evidence,
                 const std::u16string& fix) {
  if (pipe_ != nullptr) {
    // The verdict travels as one digit, kFail as "2", which holds while there are at most ten
    // verdicts.
    Send(Record{RecordKind::kLine,
                {std::u16string(1, static_cast<char16_t>(u'0' + static_cast<int>(verdict))), check,
                 evidence, fix}});
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  CheckLine line{verdict, check, evidence, fix, std::chrono::duration<double>(now - last_).count()};
  last_ = now;
  ++counts_[static_cast<int>(verdict)];
  lines_.push_back(line);
  // lines_ keeps the raw text; only the printed copy is escaped, and before Note adds the line
  // feed, which has to stay a real one.
  Note(Printable(LineText(line)));
}

void Report::Skip(const std::u16string& check, const std::u16string& why) {
  Add(Verdict::kSkip, check, why);
}

void Report::Note(const std::u16string& line) {
  if (pipe_ != nullptr) {
    Send(Record{RecordKind::kNote, {line}});
    return;
  }
  std::string bytes = base::EncodeForOutput(line + u"\n");
  platform::WriteStandardOutput(bytes.data(), bytes.size());
}

void Report::Calling(const char16_t* entry_point) {
  if (pipe_ != nullptr) {
    Send(Record{RecordKind::kCall, {entry_point}});
  }
}

void Report::Loading(const std::u16string& path) {
  if (pipe_ != nullptr) {
    Send(Record{RecordKind::kLoading, {path}});
  }
}

void Report::Returned() {
  if (pipe_ != nullptr) {
    Send(Record{RecordKind::kReturned, {}});
  }
}

void Report::Send(const Record& record) {
  if (pipe_ != nullptr) {
    std::string bytes = writer_.Next(record);
    platform::WriteToParent(pipe_, bytes.data(), bytes.size());
  }
}

std::u16string Report::Summary() const {
  return base::Format(u"%d passed, %d warnings, %d failed, %d skipped", count(Verdict::kPass),
                      count(Verdict::kWarn), count(Verdict::kFail), count(Verdict::kSkip));
}

}  // namespace checker
