/*
 * Watches a child process through a pipe and turns its records and its end into report lines.
 * RunIsolated starts the child, then ReadChild passes each chunk through RecordReader and
 * ChildBudget to Take, which keeps in ChildState the step under way. When reading stops, that
 * state and the child's end decide which closing report is written, so ReportTimedOut and
 * ReportEnd must run after ReadChild and the wait for the child. When the child names its library,
 * TakeBound lets WarnExports and WarnOtherCandidates read files only after Known has matched the
 * path.
 */
#include "checker/isolation.h"

#include <algorithm>
#include <chrono>
#include <map>

#include "base/format.h"
#include "base/text.h"
#include "checker/channel.h"
#include "checker/exports.h"
#include "platform/child_process.h"
#include "platform/crash.h"
#include "platform/files.h"
#include "platform/libraries.h"
#include "vendor_library/entry_points.h"
#include "vendor_library/library_search.h"

namespace checker {

namespace {

using Clock = std::chrono::steady_clock;

// The number of single-character edits that turn `a` into `b`.
size_t EditDistance(const std::string& a, const std::string& b) {
  // One row of the edit table is kept instead of the whole table: after round i, row[j] is the
  // distance between the first i characters of `a` and the first j of `b`. The start row is the
  // distance from an empty `a`, which is j insertions.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) {
    row[j] = j;
  }
  for (size_t i = 1; i <= a.size(); ++i) {
    // The value up and to the left is overwritten before the next column needs it, so it is
    // carried in `diagonal`.
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      // The three choices are dropping a character of `a`, adding one of `b`, and keeping or
      // replacing one. For "ab" and "b" the row goes from 0 1 to 1 1 after 'a'; then 'b' matches,
      // the diagonal 1 costs nothing more, and the result is 1.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// What the parent has learned from the records so far. `in_call` and `loading` are never both set,
// because each step record that sets one clears the other; both empty means the child is between
// steps.
struct ChildState {
  std::u16string in_call;  // the entry point running, or empty
  int call_number = 0;     // which of its calls that is, from 1
  std::map<std::u16string, int> calls;
  std::u16string loading;  // the library being loaded, or empty
  std::u16string tried;    // the last library the child began to load
  bool finished = false;
  bool timed_out = false;
  bool too_much = false;                   // past what the parent reads of the child
  // Set once, by TakeBound, and not changed by later records; it is also the first choice for
  // RunIsolated's result.
  std::u16string checked;                  // the library, once the parent knows the file
  std::vector<std::u16string> candidates;  // as the parent last listed them
};

// The candidates of `folder` as the tool's search lists them, listed here again so that the
// parent reads only files it found itself.
std::vector<std::u16string> ListCandidates(const std::u16string& folder) {
  std::vector<std::u16string> names;
  std::vector<std::u16string> paths;
  // The order of the listing is kept, since TakeBound later splits this list into the candidates
  // before and after the bound library.
  platform::ListRegularFiles(folder.c_str(), &names);
  for (const std::u16string& name : names) {
    if (vendor::IsCandidateName(name)) {
      paths.push_back(folder + platform::kPathSeparator + name);
    }
  }
  return paths;
}

// A library path from the child, taken only for a file the parent knows itself: the folder is
// listed again only for a name it did not hold when last listed.
bool Known(const ChildRun& run, const std::u16string& path, ChildState* state) {
  // With a library named on the command line only that exact string is accepted, and the folder is
  // never listed, so `candidates` stays empty in such a run.
  if (!run.library.empty()) {
    return path == run.library;
  }
  // The lambda looks at the list through `state`, so the second call below searches the fresh
  // listing and not the old one.
  auto listed = [&] {
    return std::find(state->candidates.begin(), state->candidates.end(), path) !=
           state->candidates.end();
  };
  if (listed()) {
    return true;
  }
  // The new listing replaces the old one, and a path found in it stays findable until the next
  // listing. TakeBound relies on this when it searches `candidates` right after Known returned
  // true.
  state->candidates = ListCandidates(run.folder);
  return listed();
}

const char16_t kPastBoundsFormat[] =
    u"%s was not examined: its file is past the checker's bounds (%s), so whether it would"
    u" qualify is not known";

// The other candidates beside the bound library: at most kMostCandidatesRead of them are read,
// those listed after it to see whether they would qualify too, those before it only to tell
// whether they are past the reader's bounds (the child reported the rest); one WARN names the
// ones not read.
void WarnOtherCandidates(const std::u16string& bound, const std::vector<std::u16string>& before,
                         const std::vector<std::u16string>& after, Report* report) {
  const std::string marker = vendor::kMarkerExport;
  std::vector<std::u16string> not_read;
  size_t read = 0;
  // Both lists share one allowance, and `before` uses it first. With 10 candidates before the
  // bound library and 2 after it, 8 of the first list are read, and its last 2 and both of the
  // second go to `not_read`.
  for (const std::vector<std::u16string>* list : {&before, &after}) {
    for (const std::u16string& other : *list) {
      if (read == kMostCandidatesRead) {
        not_read.push_back(other);
        continue;
      }
      // Counted before the file is opened, so a file that turns out to be no library, or to be
      // past the bounds, uses up the allowance as well.
      ++read;
      std::vector<std::string> names;
      ExportTable table = ReadExportFile(other, &names);
      // This test comes before the one on the list, so that a file past the bounds is reported
      // whichever side of the bound library it is on.
      if (table == ExportTable::kPastBounds) {
        report->Add(Verdict::kWarn, u"load", base::Format(kPastBoundsFormat, other, kExportBounds),
                    base::Format(u"leave one vendor library in the folder: remove %s", other));
        continue;
      }
      // The pointer comparison tells which list is being walked. Past this point the file comes
      // from `after`, its table was read in full and it exports the marker.
      if (list == &before || table != ExportTable::kRead ||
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
  if (not_read.empty()) {
    return;
  }
  // The message stays short however many files there are: with 5 not read it names the first three
  // and ends in " and 2 more".
  const size_t named = 3;
  std::u16string names;
  for (size_t i = 0; i < not_read.size() && i < named; ++i) {
    names += (i > 0 ? u", " : u"") + not_read[i];
  }
  if (not_read.size() > named) {
    names += base::Format(u" and %d more", static_cast<int>(not_read.size() - named));
  }
  report->Add(
      Verdict::kWarn, u"load",
      base::Format(u"%d other candidates were not examined, because the checker reads at"
                   u" most %d files beside the library: %s",
                   static_cast<int>(not_read.size()), static_cast<int>(kMostCandidatesRead), names),
      u"leave one vendor library in the folder, and no other file whose name ends as a"
      u" library's does");
}

// The child names the library it checks; the parent takes the name only for a file it knows.
void TakeBound(const ChildRun& run, const std::u16string& path, ChildState* state, Report* report) {
  // The first accepted path wins. Later records of this kind are dropped, so the child cannot make
  // the parent read the files again or swap the library the report is about.
  if (!state->checked.empty() || !Known(run, path, state)) {
    return;
  }
  state->checked = path;
  WarnExports(path, report);
  if (!run.library.empty()) {
    return;
  }
  // Known has just found `path` in this list, so `bound` is not the end and `bound + 1` is valid.
  // Neither would hold in a run with a named library, which has returned above with the list
  // empty.
  const std::vector<std::u16string>& candidates = state->candidates;
  auto bound = std::find(candidates.begin(), candidates.end(), path);
  WarnOtherCandidates(path, std::vector<std::u16string>(candidates.begin(), bound),
                      std::vector<std::u16string>(bound + 1, candidates.end()), report);
}

// One record from the child: its lines become the parent's.
void Take(const ChildRun& run, const Record& record, ChildState* state, Report* report) {
  const std::vector<std::u16string>& t = record.texts;
  switch (record.kind) {
    case RecordKind::kLine:
      // A line needs four texts, the first a single digit from 0 to 3, so the cast below cannot
      // give a number outside that range; "2" becomes the verdict with the value 2. A line of
      // another shape is dropped without a report.
      if (t.size() == 4 && t[0].size() == 1 && t[0][0] >= u'0' && t[0][0] <= u'3') {
        report->Add(static_cast<Verdict>(t[0][0] - u'0'), t[1], t[2], t[3]);
      }
      break;
    case RecordKind::kNote:
      if (!t.empty()) {
        report->Note(Printable(t[0]));
      }
      break;
    case RecordKind::kCall:
      // A call that begins ends whatever load was noted, so that a later hang or crash is put down
      // to the call.
      state->loading.clear();
      state->in_call = t.empty() ? std::u16string() : t[0];
      // A name not seen before starts at 0 in the map and becomes 1 here. The counts are never
      // cleared during a run, so the third call of an entry point is the 3rd even with other calls
      // in between.
      state->call_number = ++state->calls[state->in_call];
      break;
    case RecordKind::kLoading:
      // Both are cleared before the path is checked. If the path is not known, the step still
      // counts as a load, but a failure in it is then reported without a file name, and `tried`
      // keeps the earlier candidate.
      state->in_call.clear();
      state->loading.clear();
      if (!t.empty() && Known(run, t[0], state)) {
        state->loading = t[0];
        state->tried = t[0];
      }
      break;
    case RecordKind::kReturned:
      state->in_call.clear();
      state->loading.clear();
      break;
    case RecordKind::kBound:
      if (!t.empty()) {
        TakeBound(run, t[0], state, report);
      }
      break;
    case RecordKind::kFinished:
      state->finished = true;
      break;
  }
}

// `code` has two meanings: an exit code when the process exited by itself, otherwise a fault that
// the platform layer turns into a name. `exited` must be tested first. The result is a verb phrase
// that callers put after the library's name.
std::u16string DescribeEnd(const platform::ChildEnd& end) {
  if (end.exited) {
    return base::Format(u"ended the process with exit code %lu", end.code);
  }
  char name[64];
  platform::NameFault(end.code, name);
  return base::Format(platform::kFaultFormat, base::Widen(name));
}

// Whole seconds are written as such and all else in milliseconds, so nothing is rounded: 30000
// gives "30 s" and 1500 gives "1500 ms".
std::u16string Seconds(unsigned long milliseconds) {
  if (milliseconds % 1000 == 0) {
    return base::Format(u"%lu s", milliseconds / 1000);
  }
  return base::Format(u"%lu ms", milliseconds);
}

// "1st", "2nd", "3rd", "11th", "22nd".
std::u16string Ordinal(int n) {
  const char16_t* suffix = u"th";
  // The last two digits are tested first, because 11 to 13 take "th" whatever their last digit:
  // 111 leaves 11 and stays "111th", while 121 leaves 21 and becomes "121st".
  if (n % 100 < 11 || n % 100 > 13) {
    suffix = n % 10 == 1 ? u"st" : n % 10 == 2 ? u"nd" : n % 10 == 3 ? u"rd" : u"th";
  }
  return base::Format(u"%d%s", n, suffix);
}

std::u16string TheCall(const ChildState& state) {
  return u"the " + Ordinal(state.call_number) + u" call of " + state.in_call;
}

// Works by exclusion, so a name that is not one of these three counts as returning a code.
bool ReturnsACode(const std::u16string& entry) {
  return entry != u"oem_text_for_error_code" && entry != u"oem_initialize" &&
         entry != u"oem_uninitialize";
}

// What an entry point gives back instead, as a fix says it: a code, a text, or only its return
// (flintmere uses no result of oem_initialize and oem_uninitialize).
std::u16string ReturnInstead(const std::u16string& entry) {
  if (entry == u"oem_text_for_error_code") {
    return u"return a text from " + entry;
  }
  return (ReturnsACode(entry) ? u"return a code from " : u"return from ") + entry;
}

const char16_t kTakeNoHandleFix[] =
    u"write nothing to handles the library did not open, and take none of the process's over";

// The two checks are independent and one run can add both lines. They add to the verdict on how
// the child ended and do not replace it.
void ReportChannel(const RecordReader& reader, Report* report) {
  if (reader.foreign() || reader.pending()) {
    report->Add(Verdict::kFail, u"process",
                u"bytes that are not the checker's came through the pipe from the library's"
                u" process: the library wrote into the checker's pipe, or changed what the"
                u" checker wrote there",
                kTakeNoHandleFix);
  }
  if (reader.out_of_order()) {
    report->Add(Verdict::kFail, u"process",
                u"records of the checker's came through the pipe out of their order, twice, or"
                u" with some left out: the library passes on what the checker writes",
                kTakeNoHandleFix);
  }
}

// The child was ended after the time limit, in a call or between calls.
void ReportTimedOut(const ChildState& state, unsigned long limit, Report* report) {
  // Tested before the step fields, since after the last check the time can only have gone into the
  // process ending, and no further checks are left to skip.
  if (state.finished) {
    report->Add(Verdict::kFail, u"unload",
                u"after the last call, the library's process did not end within " + Seconds(limit) +
                    u" (its unload, or one of its threads)",
                u"let the library's unload and its threads end promptly");
    return;
  }
  // The order of the branches goes from a known file, to no known step, to a call. The last branch
  // may therefore rely on `in_call` being set, as TheCall and the check name need it.
  if (!state.loading.empty()) {
    report->Add(Verdict::kFail, u"load",
                state.loading + u" did not finish loading within " + Seconds(limit) +
                    u": its DllMain or its static constructors did not return; flintmere's"
                    u" start-up would hang there",
                u"do no long work, and wait for no thread or lock, while the library is loaded");
  } else if (state.in_call.empty()) {
    report->Add(Verdict::kFail, u"load",
                u"the library's process sent nothing for " + Seconds(limit) +
                    u" while the library was loaded or between calls",
                u"do no long work while the library is loaded");
  } else {
    const std::u16string within = u" within " + Seconds(limit) + u" (the checker's --timeout)";
    // For an entry point with a code the plain "return from" is used instead of ReturnInstead,
    // because the mention of a code is appended below and would otherwise appear twice.
    std::u16string fix = state.in_call == u"oem_text_for_error_code"
                             ? ReturnInstead(state.in_call) + within
                             : u"return from " + state.in_call + within;
    if (ReturnsACode(state.in_call)) {
      fix += u", or report a failure with a code";
    }
    report->Add(Verdict::kFail, state.in_call,
                TheCall(state) + u" did not return within " + Seconds(limit) +
                    u"; flintmere waits for every call without a limit, so its run would hang",
                fix);
  }
  report->Skip(u"remaining checks", u"the library's process was ended after the time limit");
}

// A child that did not finish, or whose end after the last check was not a clean one.
void ReportEnd(const ChildState& state, const platform::ChildEnd& end, Report* report) {
  // Exit code 0 alone is not enough: a library that calls exit(0) in the middle of a call ends the
  // process cleanly, but `finished` is still false and a FAIL follows.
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
  if (!state.loading.empty()) {
    report->Add(Verdict::kFail, u"load",
                state.loading + u" " + DescribeEnd(end) +
                    u" while it was being loaded (its DllMain or its static constructors);"
                    u" flintmere's start-up would end there",
                u"do no work that can fail while the library is loaded; never exit the process");
  } else if (state.in_call.empty()) {
    report->Add(Verdict::kFail, u"load",
                u"the library " + DescribeEnd(end) + u" while it was loaded or between calls",
                u"do no work that can fail while the library is loaded; never exit the process");
  } else {
    report->Add(Verdict::kFail, state.in_call,
                u"the library " + DescribeEnd(end) + u" during " + TheCall(state) +
                    u"; flintmere's run would end there",
                ReturnInstead(state.in_call) +
                    u" instead of calling exit or abort, and let no fault escape it");
  }
  report->Skip(u"remaining checks", u"the library's process ended before they could run");
}

unsigned long MillisecondsUntil(Clock::time_point deadline) {
  // The count is kept signed until it is compared. A deadline already past gives a negative
  // number, which would turn into a very long wait if it were cast first.
  auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<unsigned long>(left) : 0;
}

// Reads the child's records until its pipe ends, the time limit passes or the child sends more
// than the parent reads. The limit starts again only with each step of the run (a call or a
// load beginning or returning): neither other records nor bytes of anyone else renew it.
void ReadChild(const ChildRun& run, platform::ChildProcess* child, RecordReader* reader,
               ChildState* state, Report* report) {
  const auto limit = std::chrono::milliseconds(run.time_limit_ms);
  // The deadline is a fixed point in time, and each read waits only for what is left of it. Bytes
  // that trickle in one at a time therefore do not stretch the limit.
  Clock::time_point deadline = Clock::now() + limit;
  ChildBudget budget;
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
    // The bytes are counted before they are parsed, so the chunk that goes over the bound is not
    // looked at and none of its records reach the report.
    if (!budget.TakeBytes(n)) {
      state->too_much = true;
      return;
    }
    std::vector<Record> records;
    reader->Take(chunk, n, &records);
    // One chunk may complete no record, one or several. Each is charged to the budget before it is
    // taken, so when the budget runs out the earlier records are already in the report and the
    // rest are dropped.
    for (const Record& record : records) {
      bool renew = false;
      if (!budget.TakeRecord(record.kind, &renew)) {
        state->too_much = true;
        return;
      }
      if (renew) {
        // The time starts from when the parent handles the record, which also gives back the time
        // that Take spent reading files for the records before it.
        deadline = Clock::now() + limit;
      }
      Take(run, record, state, report);
    }
  }
}

}  // namespace

bool ChildBudget::TakeBytes(size_t count) {
  // Exactly kMostChildBytes still passes; the first byte beyond it fails. The count covers the
  // whole run and is never reset.
  bytes_ += count;
  return bytes_ <= kMostChildBytes;
}

bool ChildBudget::TakeRecord(RecordKind kind, bool* renew) {
  *renew =
      kind == RecordKind::kCall || kind == RecordKind::kLoading || kind == RecordKind::kReturned;
  // A step record resets the count to 0, so it always passes here, and a flood of steps is held
  // only by the byte bound. After a step 1024 other records pass and the 1025th returns false.
  records_since_step_ = *renew ? 0 : records_since_step_ + 1;
  return records_since_step_ <= kMostRecordsBetweenSteps;
}

std::u16string RunIsolated(const ChildRun& run, Report* report) {
  const std::string secret = MakeSecret();
  platform::ChildProcess child;
  // The child gets the same secret that the reader below is built with; the two must match for the
  // child's records to be recognised.
  if (!platform::StartSelfWithPipe(run.flag, secret, run.arguments, &child)) {
    report->Add(Verdict::kFail, u"process",
                u"the checker could not start the process that runs the library",
                u"run the checker where it may start programs of its own folder");
    return run.library;
  }
  RecordReader reader(secret);
  ChildState state;
  ReadChild(run, &child, &reader, &state, report);
  platform::ChildEnd end;
  // A pipe that ended early (the library closed it) or is held open by a process the library
  // started still leaves the child's own end to wait for, within the limit.
  const bool ended = !state.timed_out && !state.too_much &&
                     platform::WaitForChild(&child, run.time_limit_ms, &end);
  // Reached in three ways: the time limit passed while reading, too much came, or the pipe ended
  // but the child did not end within a further limit. The child is ended by force and then waited
  // for again, so `end` no longer tells how the library behaved and is not reported.
  if (!ended) {
    platform::EndChild(&child);
    platform::WaitForChild(&child, run.time_limit_ms, &end);
    // Covers the third case, in which ReadChild returned normally and the flag was not yet set.
    // Too much output keeps its own verdict, so at most one of the two flags is set.
    state.timed_out = !state.too_much;
  }
  ReportChannel(reader, report);
  // Exactly one of the three reports runs. ReportEnd comes last because only there did the child
  // end by itself, which makes `end` meaningful.
  if (state.too_much) {
    report->Add(Verdict::kFail, u"process",
                base::Format(u"the library's process sent more than %d records between two calls,"
                             u" or more than 16 MiB in all: the checker stopped reading and"
                             u" ended it",
                             static_cast<int>(kMostRecordsBetweenSteps)),
                kTakeNoHandleFix);
    report->Skip(u"remaining checks", u"the library's process was ended");
  } else if (state.timed_out) {
    ReportTimedOut(state, run.time_limit_ms, report);
  } else {
    ReportEnd(state, end, report);
  }
  if (!state.checked.empty()) {
    return state.checked;
  }
  // Nothing was bound. `tried` holds only paths that Known accepted, so the result does not repeat
  // an arbitrary string from the child.
  return run.library.empty() ? state.tried : run.library;
}

void WarnExports(const std::u16string& path, Report* report) {
  using vendor::EntryPointName;
  // Filled on the first call and kept for later ones. These are the exact names that an export
  // must match to count as an entry point.
  static const char* const kEntryPoints[] = {
      EntryPointName(vendor::kInitialize),           EntryPointName(vendor::kUninitialize),
      EntryPointName(vendor::kGetAdapterInfo),       EntryPointName(vendor::kDoFullFlashPci),
      EntryPointName(vendor::kDoDiscoveryWithFiles), EntryPointName(vendor::kDoFlashWithFile),
      EntryPointName(vendor::kTextForErrorCode)};
  std::vector<std::string> names;
  // Only a table past the bounds gets a line of its own. A file that is neither format is not
  // reported here.
  if (ReadExportFile(path, &names) == ExportTable::kPastBounds) {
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
  // Counts every name that passes the filter below, including those that no longer get their own
  // line.
  size_t unknown = 0;
  for (const std::string& name : names) {
    Decoration decoration;
    const bool decorated = FindDecoration(name, &decoration);
    // Skips two kinds of names: those that are neither decorated nor begin with oem_, which are
    // the library's own business, and exact entry points. A name shorter than four characters
    // compares as different and is skipped too.
    if ((!decorated && name.compare(0, 4, "oem_") != 0) ||
        std::any_of(std::begin(kEntryPoints), std::end(kEntryPoints),
                    [&name](const char* e) { return name == e; })) {
      continue;
    }
    // With 11 such names the first 8 get a line each and the summary after the loop counts the
    // other 3.
    if (++unknown > kNamed) {
      continue;
    }
    if (decorated) {
      const std::u16string entry = base::Widen(decoration.entry_point);
      report->Add(Verdict::kWarn, u"export " + base::Widen(name.c_str()),
                  base::Format(u"%s with its name decorated (%s): flintmere looks up %s exactly,"
                               u" so it never calls this",
                               entry, decoration.how, entry),
                  kUndecoratedFix);
      continue;
    }
    // The comparison takes time in proportion to the product of both lengths, and a name may be
    // thousands of bytes long, so only its start is compared. The report line still shows the full
    // name.
    const std::string compared = name.substr(0, 64);
    const char* closest = kEntryPoints[0];
    size_t best = EditDistance(compared, closest);
    for (const char* e : kEntryPoints) {
      size_t distance = EditDistance(compared, e);
      // Strictly smaller, so on a tie the entry point listed first in kEntryPoints is suggested.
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

}  // namespace checker
