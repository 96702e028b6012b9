/*
 * Runs the library in a child process and turns what comes back into report lines. RunIsolated
 * starts the child, ReadChild passes the bytes of its pipe to a RecordReader, and Take applies
 * each record to the report or to the shared ChildState. That state remembers the call in
 * progress, so that ReportTimedOut or ReportEnd, one of which runs after the child is gone, can
 * name the entry point that was running. When the child names the library it bound, TakeBound
 * makes the parent read the export tables of that file and, for a library found by search, of the
 * other candidates.
 */
#include "checker/isolation.h"

#include <algorithm>
#include <chrono>

#include "base/format.h"
#include "base/text.h"
#include "checker/channel.h"
#include "checker/exports.h"
#include "platform/child_process.h"
#include "platform/files.h"
#include "platform/libraries.h"
#include "vendor_library/entry_points.h"
#include "vendor_library/library_search.h"

namespace checker {

namespace {

using Clock = std::chrono::steady_clock;

// The number of single-character edits that turn `a` into `b`.
size_t EditDistance(const std::string& a, const std::string& b) {
  // One row of the Levenshtein table is enough: before step i, row[j] is the distance from the
  // first i - 1 characters of `a` to the first j of `b`. The start row is j insertions into an
  // empty text.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) {
    row[j] = j;
  }
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      // At this point row[j] is still the old value above, row[j - 1] the new one to the left, and
      // diagonal the old value of row[j - 1], saved before it was overwritten. From "init" to
      // "exit" the result is 2, for two replaced letters.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// What the records and the clock have told about the child. `finished` and `timed_out` may both be
// set: the checks were done, but the process did not end.
struct ChildState {
  std::u16string in_call;  // the entry point running, or empty
  bool finished = false;
  bool timed_out = false;
  std::u16string checked;  // the library, once the parent knows the file
};

// The candidates of `folder` as the tool's search lists them, listed here again so that the
// parent reads only files it found itself.
std::vector<std::u16string> ListCandidates(const std::u16string& folder) {
  std::vector<std::u16string> names;
  std::vector<std::u16string> paths;
  platform::ListRegularFiles(folder.c_str(), &names);
  // The order of the listing is kept, because TakeBound tells by it which candidates come before
  // the bound library and which after.
  for (const std::u16string& name : names) {
    if (vendor::IsCandidateName(name)) {
      paths.push_back(folder + platform::kPathSeparator + name);
    }
  }
  return paths;
}

const char16_t kPastBoundsFormat[] =
    u"%s was not examined: its file is past the checker's bounds (%s), so whether it would"
    u" qualify is not known";

// The export table of a candidate file, read without blocking and within the reader's bounds.
ExportTable ReadCandidate(const std::u16string& path, std::vector<std::string>* names) {
  std::string bytes;
  // A failed read counts as no library, and the callers write no line for such a file.
  if (!platform::ReadWholeFile(path.c_str(), kMaxExportFileBytes, &bytes)) {
    return ExportTable::kNotOne;
  }
  return ReadExportNames(bytes, names);
}

// The candidates that the child tried before the one it bound: only whether they are past
// the bounds is told here; the child reported the rest.
void WarnPastBounds(const std::vector<std::u16string>& candidates, Report* report) {
  for (const std::u16string& candidate : candidates) {
    std::vector<std::string> names;
    if (ReadCandidate(candidate, &names) == ExportTable::kPastBounds) {
      report->Add(Verdict::kWarn, u"load",
                  base::Format(kPastBoundsFormat, candidate, kExportBounds),
                  base::Format(u"leave one vendor library in the folder: remove %s", candidate));
    }
  }
}

// The child names the library it checks; the parent takes the name only for a file it knows.
void TakeBound(const ChildRun& run, const std::u16string& path, ChildState* state, Report* report) {
  // Only the first accepted path counts, so a repeated record cannot add the export warnings
  // twice.
  if (!state->checked.empty()) {
    return;
  }
  // For a library named on the command line no search took place, so the other files of the folder
  // are not examined.
  if (!run.library.empty()) {
    if (path == run.library) {
      state->checked = path;
      WarnExports(path, report);
    }
    return;
  }
  const std::vector<std::u16string> candidates = ListCandidates(run.folder);
  auto bound = std::find(candidates.begin(), candidates.end(), path);
  // A path missing from the parent's own listing is ignored, and `checked` stays empty.
  if (bound == candidates.end()) {
    return;
  }
  state->checked = path;
  WarnExports(path, report);
  // The two sides get different checks. With a, b and c listed and b bound, a is tested only
  // against the bounds, while c is also searched for the marker.
  std::vector<std::u16string> before(candidates.begin(), bound);
  WarnPastBounds(before, report);
  WarnOtherQualifying(path, std::vector<std::u16string>(bound + 1, candidates.end()), report);
}

// One record from the child: its lines become the parent's.
void Take(const ChildRun& run, const Record& record, ChildState* state, Report* report) {
  const std::vector<std::u16string>& t = record.texts;
  switch (record.kind) {
    case RecordKind::kLine:
      // The verdict travels as one digit. The record comes from the process that runs the library,
      // so the digit's range and the number of texts are checked before the cast, and a line of
      // another shape is dropped.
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
      // This stays set until the kReturned record. A call record without a text leaves it empty,
      // and an end after that is told as one between calls.
      state->in_call = t.empty() ? std::u16string() : t[0];
      break;
    case RecordKind::kReturned:
      state->in_call.clear();
      break;
    case RecordKind::kBound:
      if (!t.empty()) {
        TakeBound(run, t[0], state, report);
      }
      break;
    case RecordKind::kFinished:
      // From here on, a hang or a fault is put down to the library's unload or threads, not to a
      // call.
      state->finished = true;
      break;
  }
}

// The text begins with a verb, because the callers put "the library " before it. `code` is an exit
// code or a fault code, depending on `exited`.
std::u16string DescribeEnd(const platform::ChildEnd& end) {
  if (end.exited) {
    return base::Format(u"ended the process with exit code %lu", end.code);
  }
  return base::Format(platform::kFaultFormat, end.code);
}

std::u16string Seconds(unsigned long milliseconds) {
  // Seconds are used only when nothing is lost by it: 5000 gives "5 s", but 1500 gives "1500 ms".
  if (milliseconds % 1000 == 0) {
    return base::Format(u"%lu s", milliseconds / 1000);
  }
  return base::Format(u"%lu ms", milliseconds);
}

void ReportForeign(Report* report) {
  report->Add(Verdict::kFail, u"process",
              u"bytes that are not the checker's came through the pipe from the library's"
              u" process: the library wrote into a handle it did not open",
              u"write nothing to handles the library did not open");
}

// The child was ended after the time limit, in a call or between calls.
void ReportTimedOut(const ChildState& state, unsigned long limit, Report* report) {
  // Asked before in_call, and it returns before the Skip line at the end: all checks have run, so
  // none remain to be skipped.
  if (state.finished) {
    report->Add(Verdict::kFail, u"unload",
                u"after the last call, the library's process did not end within " + Seconds(limit) +
                    u" (its unload, or one of its threads)",
                u"let the library's unload and its threads end promptly");
    return;
  }
  if (state.in_call.empty()) {
    report->Add(Verdict::kFail, u"load",
                u"the library's process sent nothing for " + Seconds(limit) +
                    u" while the library was loaded or between calls",
                u"do no long work while the library is loaded");
  } else {
    report->Add(Verdict::kFail, state.in_call,
                state.in_call + u" did not return within " + Seconds(limit) +
                    u"; flintmere waits for every call without a limit, so its run would hang",
                u"return from " + state.in_call + u" within " + Seconds(limit) +
                    u" (the checker's --timeout), or report a failure with a code");
  }
  report->Skip(u"remaining checks", u"the library's process was ended after the time limit");
}

// A child that did not finish, or whose end after the last check was not a clean one.
void ReportEnd(const ChildState& state, const platform::ChildEnd& end, Report* report) {
  // Exit code 0 is not enough by itself. A library that calls exit(0) within a check ends the
  // child cleanly but before the kFinished record, and that falls through to the failures below.
  const bool clean = end.exited && end.code == 0;
  if (state.finished && clean) {
    return;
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

unsigned long MillisecondsUntil(Clock::time_point deadline) {
  auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // Held at 0 once the deadline has passed, since a negative count cast to unsigned long would
  // turn into a very long wait.
  return left > 0 ? static_cast<unsigned long>(left) : 0;
}

// Reads the child's records until its pipe ends or the time limit passes: the limit starts
// again with every record of this run, and bytes of anyone else do not renew it.
void ReadChild(const ChildRun& run, platform::ChildProcess* child, RecordReader* reader,
               ChildState* state, Report* report) {
  const auto limit = std::chrono::milliseconds(run.time_limit_ms);
  Clock::time_point deadline = Clock::now() + limit;
  char chunk[4096];
  for (;;) {
    size_t n = 0;
    platform::ChildRead read =
        platform::ReadFromChild(child, chunk, sizeof(chunk), MillisecondsUntil(deadline), &n);
    if (read == platform::ChildRead::kEnd) {
      return;
    }
    if (read == platform::ChildRead::kTimedOut) {
      state->timed_out = true;
      return;
    }
    std::vector<Record> records;
    // The borders of chunks need not match those of records, so one reader serves the whole run,
    // and a chunk may complete no record at all.
    reader->Take(chunk, n, &records);
    for (const Record& record : records) {
      Take(run, record, state, report);
    }
    if (!records.empty()) {
      deadline = Clock::now() + limit;
    }
  }
}

}  // namespace

std::u16string RunIsolated(const ChildRun& run, Report* report) {
  // Made before the child starts, because both ends need the same value: the child receives it at
  // its start, and the reader in its constructor.
  const std::string secret = MakeSecret();
  platform::ChildProcess child;
  if (!platform::StartSelfWithPipe(run.flag, secret, run.arguments, &child)) {
    report->Add(Verdict::kFail, u"process",
                u"the checker could not start the process that runs the library",
                u"run the checker where it may start programs of its own folder");
    return std::u16string();
  }
  RecordReader reader(secret);
  ChildState state;
  ReadChild(run, &child, &reader, &state, report);
  platform::ChildEnd end;
  // A pipe that ended early (the library closed it) or is held open by a process the library
  // started still leaves the child's own end to wait for, within the limit.
  if (state.timed_out || !platform::WaitForChild(&child, run.time_limit_ms, &end)) {
    // Reached after silence on the pipe, or when the pipe closed but the process kept running. The
    // second wait collects the end of the child just stopped, and the flag makes both cases count
    // as a timeout.
    platform::EndChild(&child);
    platform::WaitForChild(&child, run.time_limit_ms, &end);
    state.timed_out = true;
  }
  // This line stands beside the one about the child's end and does not replace it, so a run can
  // get both.
  if (reader.foreign() || reader.pending()) {
    ReportForeign(report);
  }
  // After a timeout the checker itself ended the child, so how it ended says nothing about the
  // library and `end` is left unused.
  if (state.timed_out) {
    ReportTimedOut(state, run.time_limit_ms, report);
  } else {
    ReportEnd(state, end, report);
  }
  // Also empty when the child ended before it named a library that the parent knows.
  return state.checked;
}

void WarnExports(const std::u16string& path, Report* report) {
  using vendor::EntryPointName;
  static const char* const kEntryPoints[] = {
      EntryPointName(vendor::kInitialize),           EntryPointName(vendor::kUninitialize),
      EntryPointName(vendor::kGetAdapterInfo),       EntryPointName(vendor::kDoFullFlashPci),
      EntryPointName(vendor::kDoDiscoveryWithFiles), EntryPointName(vendor::kDoFlashWithFile),
      EntryPointName(vendor::kTextForErrorCode)};
  std::vector<std::string> names;
  if (ReadCandidate(path, &names) == ExportTable::kPastBounds) {
    report->Add(Verdict::kWarn, u"load",
                base::Format(u"the exports of %s were not read: its file is past the checker's"
                             u" bounds (%s)",
                             path, kExportBounds),
                u"remove it from the folder if it is not a library; a vendor library stays"
                u" within these bounds");
    return;
  }
  // A hostile table may hold thousands of such names: a few are named, the rest counted.
  const size_t kNamed = 8;
  size_t unknown = 0;
  for (const std::string& name : names) {
    if (name.compare(0, 4, "oem_") != 0 ||
        std::any_of(std::begin(kEntryPoints), std::end(kEntryPoints),
                    [&name](const char* e) { return name == e; })) {
      continue;
    }
    // The count goes on after the last name that gets its own line: with 11 such names, eight are
    // named and the line below the loop tells of 3 more.
    if (++unknown > kNamed) {
      continue;
    }
    // The distance takes time in proportion to both lengths, and a name can have thousands of
    // bytes, so only its first 64 are compared. The report line still shows the whole name.
    const std::string compared = name.substr(0, 64);
    const char* closest = kEntryPoints[0];
    size_t best = EditDistance(compared, closest);
    for (const char* e : kEntryPoints) {
      size_t distance = EditDistance(compared, e);
      // Only a smaller distance replaces the choice, so of two equally close entry points the
      // earlier one in kEntryPoints is suggested.
      if (distance < best) {
        best = distance;
        closest = e;
      }
    }
    report->Add(Verdict::kWarn, u"export " + base::Widen(name.c_str()),
                base::Format(u"exported, but no entry point of flintmere has this name, which"
                             u" comes closest to %s: flintmere never calls it",
                             base::Widen(closest)),
                base::Format(u"name it %s if it is meant to be that entry point; give the"
                             u" library's other functions a prefix other than oem_",
                             base::Widen(closest)));
  }
  if (unknown > kNamed) {
    report->Add(Verdict::kWarn, u"export names",
                base::Format(u"%d more exported names begin with oem_ but are no entry point of"
                             u" flintmere",
                             static_cast<int>(unknown - kNamed)),
                u"give the library's own functions a prefix other than oem_");
  }
}

void WarnOtherQualifying(const std::u16string& bound, const std::vector<std::u16string>& others,
                         Report* report) {
  const std::string marker = vendor::kMarkerExport;
  for (const std::u16string& other : others) {
    std::vector<std::string> names;
    ExportTable table = ReadCandidate(other, &names);
    if (table == ExportTable::kPastBounds) {
      report->Add(Verdict::kWarn, u"load", base::Format(kPastBoundsFormat, other, kExportBounds),
                  base::Format(u"leave one vendor library in the folder: remove %s", other));
      continue;
    }
    // A file that could not be read as a library, or one without the marker, would not qualify and
    // so gets no line.
    if (table != ExportTable::kRead ||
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
