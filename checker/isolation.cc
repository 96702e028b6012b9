#include "checker/isolation.h"

#include <algorithm>

#include "base/format.h"
#include "checker/channel.h"
#include "checker/exports.h"
#include "platform/child_process.h"
#include "platform/files.h"
#include "vendor_library/library_search.h"

namespace checker {

namespace {

struct ChildState {
  std::u16string in_call;  // the entry point running, or empty
  bool finished = false;
  bool garbled = false;
};

// One record from the child: its lines become the parent's.
void Take(const Record& record, ChildState* state, Report* report) {
  const std::vector<std::u16string>& t = record.texts;
  switch (record.kind) {
    case RecordKind::kLine:
      if (t.size() == 4 && t[0].size() == 1 && t[0][0] >= u'0' && t[0][0] <= u'3') {
        report->Add(static_cast<Verdict>(t[0][0] - u'0'), t[1], t[2], t[3]);
      }
      break;
    case RecordKind::kNote:
      if (!t.empty()) {
        report->Note(t[0]);
      }
      break;
    case RecordKind::kCall:
      state->in_call = t.empty() ? std::u16string() : t[0];
      break;
    case RecordKind::kReturned:
      state->in_call.clear();
      break;
    case RecordKind::kBound:
      if (!t.empty()) {
        WarnOtherQualifying(t[0], std::vector<std::u16string>(t.begin() + 1, t.end()), report);
      }
      break;
    case RecordKind::kFinished:
      state->finished = true;
      break;
  }
}

std::u16string DescribeEnd(const platform::ChildEnd& end) {
  if (end.exited) {
    return base::Format(u"ended the process with exit code %lu", end.code);
  }
  return base::Format(platform::kFaultFormat, end.code);
}

// A child that did not finish, or whose end after the last check was not a clean one.
void ReportEnd(const ChildState& state, const platform::ChildEnd& end, Report* report) {
  const bool clean = end.exited && end.code == 0;
  if (state.finished && clean) {
    return;
  }
  if (state.garbled) {
    report->Add(Verdict::kFail, u"process",
                u"the checker's process sent what the checker cannot read",
                u"write nothing to handles the library did not open");
  }
  if (state.finished) {
    report->Add(Verdict::kFail, u"unload",
                u"after the last call, the library " + DescribeEnd(end) +
                    u" as the process ended (its unload, or one of its threads)",
                u"let the library's unload and its threads end without a fault or an exit");
    return;
  }
  if (state.in_call.empty()) {
    report->Add(Verdict::kFail, u"load",
                u"the library " + DescribeEnd(end) + u" while it was loaded or between calls",
                u"do no work that can fail while the library is loaded; never exit the process");
  } else {
    report->Add(Verdict::kFail, state.in_call,
                u"the library " + DescribeEnd(end) + u" during a call of " + state.in_call +
                    u"; flintmere's run would end there",
                u"return a code from " + state.in_call +
                    u" instead of calling exit or abort, and let no fault escape it");
  }
  report->Skip(u"remaining checks", u"the library's process ended before they could run");
}

}  // namespace

void RunIsolated(const char16_t* flag, const std::vector<std::u16string>& arguments,
                 Report* report) {
  platform::ChildProcess child;
  if (!platform::StartSelfWithPipe(flag, arguments, &child)) {
    report->Add(Verdict::kFail, u"process",
                u"the checker could not start the process that runs the library",
                u"run the checker where it may start programs of its own folder");
    return;
  }
  ChildState state;
  std::string buffer;
  char chunk[4096];
  while (size_t n = platform::ReadFromChild(&child, chunk, sizeof(chunk))) {
    buffer.append(chunk, n);
    std::vector<Record> records;
    if (!DecodeRecords(&buffer, &records)) {
      state.garbled = true;
      buffer.clear();
    }
    for (const Record& record : records) {
      Take(record, &state, report);
    }
  }
  ReportEnd(state, platform::WaitForChild(&child), report);
}

void WarnOtherQualifying(const std::u16string& bound, const std::vector<std::u16string>& others,
                         Report* report) {
  const std::string marker = vendor::kMarkerExport;
  for (const std::u16string& other : others) {
    std::string bytes;
    std::vector<std::string> names;
    if (!platform::ReadWholeFile(other.c_str(), &bytes) || !ReadExportNames(bytes, &names) ||
        std::find(names.begin(), names.end(), marker) == names.end()) {
      continue;
    }
    report->Add(
        Verdict::kWarn, u"load",
        base::Format(u"%s also exports %s and would qualify; flintmere binds %s, the first"
                     u" the system lists",
                     other, base::Widen(vendor::kMarkerExport), bound),
        base::Format(u"leave one vendor library in the folder: remove %s or %s", other, bound));
  }
}

}  // namespace checker
