// The part of the fault guard that is the same on every system: one reporting thread, the
// output sections that keep every other thread quiet once it reports, and the fault's
// description. Only what a signal handler may do: atomics and fixed buffers.
#include <atomic>
#include <cstddef>

#include "platform/crash.h"
#include "platform/crash_internal.h"
#include "platform/interrupt_internal.h"

namespace platform {

namespace {

FaultReport g_report = nullptr;
FaultPreparation g_prepare = nullptr;
std::atomic<int> g_code(0);
std::atomic<bool> g_ending_by_exit(false);

std::atomic<long> g_reporter(0);
std::atomic<long> g_section_owner(0);
int g_section_depth = 0;  // the owner's alone

std::atomic<int> g_calls(0);
std::atomic<const char*> g_call_entry(nullptr);
std::atomic<long> g_call_thread(0);

char g_description[1024];

// How long the report waits for another thread's output in progress.
constexpr unsigned kOutputWaitMs = 2000;

// Appends `text` to `out` (of `size` bytes, one of them for the terminator) from `*at`.
void Append(char* out, size_t size, size_t* at, const char* text) {
  while (*text != 0 && *at + 1 < size) {
    out[(*at)++] = *text++;
  }
  out[*at] = 0;
}

bool OtherReports(long self) {
  long reporter = g_reporter.load();
  return reporter != 0 && reporter != self;
}

// The reporter's wait for another thread's output section to end, at most `timeout_ms`: a
// console that nobody reads must not keep the report back for ever.
bool WaitForOutputToEnd(unsigned timeout_ms) {
  long self = fault::CurrentThread();
  for (unsigned waited = 0; waited < timeout_ms; ++waited) {
    long owner = g_section_owner.load();
    if (owner == 0 || owner == self) {
      return true;
    }
    fault::PauseBriefly();
  }
  return false;
}

std::atomic<bool> g_output_cut_short(false);

}  // namespace

namespace fault {

void Install(FaultReport report, FaultPreparation prepare, int code) {
  g_report = report;
  g_prepare = prepare;
  g_code.store(code);
}

bool Installed() {
  return g_report != nullptr;
}

void RunReportNow() {
  if (g_report != nullptr) {
    g_report();
  }
}

void Prepare() {
  if (g_prepare != nullptr) {
    g_prepare();
  }
}

int Code() {
  return g_code.load();
}

void NoteEndingByExit() {
  g_ending_by_exit.store(true);
}

bool EndingByExit() {
  return g_ending_by_exit.load();
}

void ReportAndEnd(const char* kind) {
  if (!BeginFaultReport()) {
    TerminateNow(Code());
  }
  DescribeFault(kind);
  RunReport();
  TerminateNow(Code());
}

long Reporter() {
  return g_reporter.load();
}

void HandOverReport(long thread) {
  g_reporter.store(thread);
}

void NoteCallBegins(const char* entry_point) {
  if (g_calls.fetch_add(1) == 0) {
    g_call_thread.store(CurrentThread());
    g_call_entry.store(entry_point);
  }
}

void NoteCallEnds() {
  if (g_calls.fetch_sub(1) == 1) {
    g_call_entry.store(nullptr);
  }
}

int CallsInProgress() {
  return g_calls.load();
}

}  // namespace fault

OutputSection::OutputSection() {
  long self = fault::CurrentThread();
  if (g_reporter.load() == self) {
    return;  // the reporter's own words never wait
  }
  counted_ = true;
  if (g_section_owner.load() == self) {
    ++g_section_depth;
    return;
  }
  for (;;) {
    if (OtherReports(self)) {
      fault::WaitForTheEnd();
    }
    long none = 0;
    if (g_section_owner.compare_exchange_weak(none, self)) {
      break;
    }
    fault::PauseBriefly();
  }
  // The reporter may have begun between the look and the claim: it waits for this section,
  // which must then not begin.
  if (OtherReports(self)) {
    g_section_owner.store(0);
    fault::WaitForTheEnd();
  }
  g_section_depth = 1;
}

OutputSection::~OutputSection() {
  if (!counted_) {
    return;
  }
  if (--g_section_depth == 0) {
    g_section_owner.store(0);
  }
}

void StopIfFaultElsewhere() {
  if (OtherReports(fault::CurrentThread())) {
    fault::WaitForTheEnd();
  }
}

bool BeginFaultReport() {
  long self = fault::CurrentThread();
  long none = 0;
  if (g_reporter.compare_exchange_strong(none, self)) {
    g_output_cut_short.store(!WaitForOutputToEnd(kOutputWaitMs));
    return true;
  }
  if (none == self) {
    return false;
  }
  fault::WaitForTheEnd();
}

VendorCallScope::VendorCallScope(const char* entry_point) {
  StopIfFaultElsewhere();
  if (fault::Installed()) {
    fault::SetUpForCall();
  }
  fault::Prepare();
  fault::NoteCallBegins(entry_point);
}

VendorCallScope::~VendorCallScope() {
  fault::NoteCallEnds();
  // The library's thread may have faulted while this one was in the call.
  StopIfFaultElsewhere();
  if (fault::Installed()) {
    fault::PutHandlersBack();
  }
  PutInterruptHoldBack();
}

namespace {
FoundFaultWriter g_found_fault_writer = nullptr;
}  // namespace

void SetFoundFaultWriter(FoundFaultWriter writer) {
  g_found_fault_writer = writer;
}

void ReportFoundFault(const char* kind) {
  if (!BeginFaultReport()) {
    TerminateNow(fault::Code());
  }
  DescribeFault(kind);
  if (g_found_fault_writer != nullptr) {
    g_found_fault_writer(g_description);
  } else {
    fault::RunReport();
  }
  TerminateNow(fault::Code());
}

void SetFaultExitCode(int code) {
  g_code.store(code);
}

bool FaultCutOutputShort() {
  return g_output_cut_short.load();
}

const char* FaultDescription() {
  return g_description;
}

void DescribeFault(const char* kind) {
  size_t at = 0;
  const size_t size = sizeof(g_description);
  Append(g_description, size, &at, kind);
  const char* entry = g_calls.load() > 0 ? g_call_entry.load() : nullptr;
  if (entry == nullptr) {
    Append(g_description, size, &at, " outside a call into the vendor library");
  } else if (g_call_thread.load() == fault::CurrentThread()) {
    Append(g_description, size, &at, " in ");
    Append(g_description, size, &at, entry);
  } else {
    Append(g_description, size, &at, " on another thread during ");
    Append(g_description, size, &at, entry);
  }
}

}  // namespace platform
