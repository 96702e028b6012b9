// The scenario language of the test vendor library, read once for both of its builds: the one
// made with the project's toolchain (test_vendor.cc) and the one made the way vendors build
// theirs, without a C or C++ runtime (msvc/test_vendor.cc). So nothing here may use the standard
// library or anything the compiler would turn into a runtime call (64-bit division, memcpy of a
// large struct, static constructors): only <stddef.h>, <stdint.h> and the ABI header.
//
// The parser turns each line into one Directive (a "flash" line into one per result) and hands
// it to the library, which keeps what it supports in its own storage. The keys and what each
// means are listed at the top of test_vendor.cc. A new key is one row of kKeys below, with the
// shape of its arguments, and one case in each library that acts on it.
//
// Numbers are read as the target's C library reads them (strtoll, strtoul), but by hand, so that
// the build without a runtime reads every scenario as the other one does.
#ifndef FLINTMERE_TESTLIB_SCENARIO_H_
#define FLINTMERE_TESTLIB_SCENARIO_H_

#include <stddef.h>
#include <stdint.h>

#include "vendor_library/oem_abi.h"

namespace scenario {

enum class Key {
  kAdapter,
  kLocation,
  kSlot,
  kMac,
  kPciId,
  kAddress,
  kFlags,
  kFirmwareCount,
  kFillName,
  kFillFile,
  kFw,
  kCountResult,
  kCount,
  kFillResult,
  kFillCount,
  kFlash,
  kDiscoveryResult,
  kFlashWithFileResult,
  kText,
  kTextNull,
  kThrow,
  kThrowOther,
  kFillAll,
  kTextUnterminated,
  kThen,
  kOverfill,
  kWriteReport,
  kAbort,
  kNull,
  kFlashSleepMs,
  kFlashHold,
  kReportHold,
  kAbortRuntime,
  kOwnHandler,
  kRecurse,
  kRecurseThread,
  kDamageStdout,
  kTrap,
  kDivide,
  kExit,
  kCrashAtUnload,
  kCrashAtLoad,
  kExitAtUnload,
  kThreadFault,
  kThreadFaultMs,
  kThreadFaultWait,
  kHang,
  kForge,
  kForgeBound,
  kNullAtCall,
  kReportText,
  kHangAtLoad,
  // Faults held until the test lets them go, and a library that takes the interrupt signals
  // back: test_vendor.cc's block of them.
  kThreadFaultAfter,
  kCallHold,
  kThreadExit,
  kResetInterrupts,
  // Where the whole-run campaign places its faults.
  kFaultCall,
  kHangInterrupted,
  kDefaultInterrupts,
};

// Bytes of the scenario, UTF-8, not terminated.
struct Span {
  const char* data;
  size_t size;
};

struct Directive {
  Key key;
  long long number;           // the one number of the line; for kText, kTextNull: the code
  uint32_t values[4];         // kPciId (hex), kAddress
  Span text;                  // the rest of the line without its leading blanks; kFw: the type name
  Span file;                  // kFw: the file name, empty for "-"; kAbortRuntime: the runtime
  FirmwareVersion installed;  // kFw
  FirmwareVersion available;  // kFw
};

// How a key's arguments are read.
enum class Shape {
  kNone,
  kNumber,       // strtoll(word, nullptr, 0)
  kDecimal,      // atoi(word)
  kNumbers,      // each word a number: one directive per word
  kRest,         // the rest of the line
  kNumberRest,   // a number, then the rest of the line
  kWordRest,     // a word (into `file`), then the rest of the line
  kHexWords,     // four words, strtoul(word, nullptr, 16)
  kNumberWords,  // four numbers
  kFirmware,     // INSTALLED AVAILABLE FILE TYPE...
};

struct KeyShape {
  const char* name;
  Key key;
  Shape shape;
};

constexpr KeyShape kKeys[] = {
    {"adapter", Key::kAdapter, Shape::kRest},
    {"location", Key::kLocation, Shape::kRest},
    {"slot", Key::kSlot, Shape::kRest},
    {"mac", Key::kMac, Shape::kRest},
    {"pci_id", Key::kPciId, Shape::kHexWords},
    {"address", Key::kAddress, Shape::kNumberWords},
    {"flags", Key::kFlags, Shape::kNumber},
    {"firmware_count", Key::kFirmwareCount, Shape::kNumber},
    {"fill_name", Key::kFillName, Shape::kNumber},
    {"fill_file", Key::kFillFile, Shape::kNumber},
    {"fw", Key::kFw, Shape::kFirmware},
    {"count_result", Key::kCountResult, Shape::kNumber},
    {"count", Key::kCount, Shape::kNumber},
    {"fill_result", Key::kFillResult, Shape::kNumber},
    {"fill_count", Key::kFillCount, Shape::kNumber},
    {"flash", Key::kFlash, Shape::kNumbers},
    {"discovery_result", Key::kDiscoveryResult, Shape::kNumber},
    {"flash_with_file_result", Key::kFlashWithFileResult, Shape::kNumber},
    {"text", Key::kText, Shape::kNumberRest},
    {"text_null", Key::kTextNull, Shape::kNumber},
    {"throw", Key::kThrow, Shape::kRest},
    {"throw_other", Key::kThrowOther, Shape::kRest},
    {"fill_all", Key::kFillAll, Shape::kNone},
    {"text_unterminated", Key::kTextUnterminated, Shape::kNumber},
    {"then", Key::kThen, Shape::kNone},
    {"overfill", Key::kOverfill, Shape::kDecimal},
    {"write_report", Key::kWriteReport, Shape::kNone},
    {"abort", Key::kAbort, Shape::kRest},
    {"null", Key::kNull, Shape::kRest},
    {"flash_sleep_ms", Key::kFlashSleepMs, Shape::kNumber},
    {"flash_hold", Key::kFlashHold, Shape::kRest},
    {"report_hold", Key::kReportHold, Shape::kRest},
    {"abort_runtime", Key::kAbortRuntime, Shape::kWordRest},
    {"own_handler", Key::kOwnHandler, Shape::kRest},
    {"recurse", Key::kRecurse, Shape::kRest},
    {"recurse_thread", Key::kRecurseThread, Shape::kRest},
    {"damage_stdout", Key::kDamageStdout, Shape::kRest},
    {"trap", Key::kTrap, Shape::kRest},
    {"divide", Key::kDivide, Shape::kRest},
    {"exit", Key::kExit, Shape::kNumberRest},
    {"crash_at_unload", Key::kCrashAtUnload, Shape::kNone},
    {"crash_at_load", Key::kCrashAtLoad, Shape::kNone},
    {"exit_at_unload", Key::kExitAtUnload, Shape::kNumber},
    {"thread_fault", Key::kThreadFault, Shape::kRest},
    {"thread_fault_ms", Key::kThreadFaultMs, Shape::kNumber},
    {"thread_fault_wait", Key::kThreadFaultWait, Shape::kRest},
    {"hang", Key::kHang, Shape::kRest},
    {"forge", Key::kForge, Shape::kRest},
    {"forge_bound", Key::kForgeBound, Shape::kRest},
    {"null_at_call", Key::kNullAtCall, Shape::kNumberRest},
    {"report_text", Key::kReportText, Shape::kRest},
    {"hang_at_load", Key::kHangAtLoad, Shape::kNone},
    {"thread_fault_after", Key::kThreadFaultAfter, Shape::kRest},
    {"call_hold", Key::kCallHold, Shape::kWordRest},
    {"thread_exit", Key::kThreadExit, Shape::kNumberRest},
    {"reset_interrupts", Key::kResetInterrupts, Shape::kRest},
    // Where the whole-run campaign places its faults.
    {"fault_call", Key::kFaultCall, Shape::kNumber},
    {"hang_interrupted", Key::kHangInterrupted, Shape::kRest},
    {"default_interrupts", Key::kDefaultInterrupts, Shape::kRest},
};

inline bool Space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// One line, read word by word as an istringstream reads it.
struct Cursor {
  const char* at;
  const char* end;

  Span Word() {
    while (at < end && Space(*at)) {
      ++at;
    }
    const char* start = at;
    while (at < end && !Space(*at)) {
      ++at;
    }
    return Span{start, static_cast<size_t>(at - start)};
  }

  // The rest of the line without its leading blanks.
  Span Rest() {
    while (at < end && (*at == ' ' || *at == '\t')) {
      ++at;
    }
    Span rest{at, static_cast<size_t>(end - at)};
    at = end;
    return rest;
  }
};

inline bool Is(Span word, const char* name) {
  size_t i = 0;
  for (; i < word.size; ++i) {
    if (name[i] != word.data[i]) {
      return false;
    }
  }
  return name[i] == 0;
}

// strtoull's reading of a number: sign, base from the prefix when base is 0, digits up to the
// first that does not belong; *overflow when it does not fit 64 bits.
inline uint64_t Magnitude(Span word, int base, bool* negative, bool* overflow) {
  const char* p = word.data;
  const char* end = word.data + word.size;
  *negative = false;
  *overflow = false;
  if (p < end && (*p == '+' || *p == '-')) {
    *negative = *p == '-';
    ++p;
  }
  auto hex_digit = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  };
  if ((base == 0 || base == 16) && end - p >= 3 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
      hex_digit(p[2])) {
    base = 16;
    p += 2;
  } else if (base == 0) {
    base = (p < end && *p == '0') ? 8 : 10;
  }
  // Chosen, not computed: a 64-bit division would need the runtime's helper.
  const uint64_t limit = base == 16 ? ~0ull / 16 : base == 10 ? ~0ull / 10 : ~0ull / 8;
  uint64_t value = 0;
  for (; p < end; ++p) {
    char c = *p;
    int digit = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'z' ? c - 'a' + 10
                : c >= 'A' && c <= 'Z' ? c - 'A' + 10
                                       : 99;
    if (digit >= base) {
      break;
    }
    uint64_t d = static_cast<uint64_t>(digit);
    if (value > limit || value * static_cast<uint64_t>(base) > ~0ull - d) {
      *overflow = true;
    } else {
      value = value * static_cast<uint64_t>(base) + d;
    }
  }
  return value;
}

// strtoll(word, nullptr, base)
inline long long Signed64(Span word, int base) {
  bool negative, overflow;
  uint64_t m = Magnitude(word, base, &negative, &overflow);
  const uint64_t max = 0x7fffffffffffffffull;
  if (negative) {
    return overflow || m > max + 1 ? static_cast<long long>(-static_cast<long long>(max) - 1)
                                   : static_cast<long long>(0ull - m);
  }
  return overflow || m > max ? static_cast<long long>(max) : static_cast<long long>(m);
}

// strtoul(word, nullptr, base) as the target's C library gives it, cut to the 32 bits of the
// record's field. msvcrt reads a 64-bit signed number and saturates it to its 32-bit long,
// giving 1 below -ULONG_MAX; glibc's long has 64 bits.
inline uint32_t UnsignedLong(Span word, int base) {
#if defined(_WIN32)
  long long v = Signed64(word, base);
  if (v > 0xffffffffll) {
    return 0xffffffffu;
  }
  return v < -0xffffffffll ? 1u : static_cast<uint32_t>(v);
#else
  bool negative, overflow;
  uint64_t m = Magnitude(word, base, &negative, &overflow);
  if (overflow) {
    return 0xffffffffu;
  }
  return static_cast<uint32_t>(negative ? 0ull - m : m);
#endif
}

// "a.b.c", each part read by strtoul(part, nullptr, 0); missing parts are 0.
inline FirmwareVersion Version(Span text) {
  uint32_t parts[3] = {0, 0, 0};
  const char* at = text.data;
  const char* end = text.data + text.size;
  for (int i = 0; i < 3 && at < end; ++i) {
    const char* dot = at;
    while (dot < end && *dot != '.') {
      ++dot;
    }
    parts[i] = UnsignedLong(Span{at, static_cast<size_t>(dot - at)}, 0);
    at = dot < end ? dot + 1 : end;
  }
  FirmwareVersion v = {parts[0], parts[1], parts[2]};
  return v;
}

// One line without its end; a blank line, a comment or an unknown key gives nothing.
template <typename Library>
void ParseLine(Cursor in, Library& library) {
  Span word = in.Word();
  if (word.size == 0 || word.data[0] == '#') {
    return;
  }
  const KeyShape* found = nullptr;
  for (const KeyShape& k : kKeys) {
    if (Is(word, k.name)) {
      found = &k;
    }
  }
  if (found == nullptr) {
    return;
  }
  Directive d = {};
  d.key = found->key;
  switch (found->shape) {
    case Shape::kNone:
      break;
    case Shape::kNumber:
      d.number = Signed64(in.Word(), 0);
      break;
    case Shape::kDecimal:
      d.number = Signed64(in.Word(), 10);
      break;
    case Shape::kNumbers:
      for (Span item = in.Word(); item.size > 0; item = in.Word()) {
        d.number = Signed64(item, 0);
        library.Apply(d);
      }
      return;
    case Shape::kRest:
      d.text = in.Rest();
      break;
    case Shape::kNumberRest:
      d.number = Signed64(in.Word(), 0);
      d.text = in.Rest();
      break;
    case Shape::kWordRest:
      d.file = in.Word();
      d.text = in.Rest();
      break;
    case Shape::kHexWords:
      for (uint32_t& value : d.values) {
        value = UnsignedLong(in.Word(), 16);
      }
      break;
    case Shape::kNumberWords:
      for (uint32_t& value : d.values) {
        value = static_cast<uint32_t>(Signed64(in.Word(), 0));
      }
      break;
    case Shape::kFirmware:
      d.installed = Version(in.Word());
      d.available = Version(in.Word());
      d.file = in.Word();
      if (d.file.size == 1 && d.file.data[0] == '-') {
        d.file.size = 0;
      }
      d.text = in.Rest();
      break;
  }
  library.Apply(d);
}

// Every line of a scenario: lines end at LF, a CR before it is dropped, and a line longer than
// `longest_line` bytes (0: no limit) is cut there. library.Apply(const Directive&) takes each.
template <typename Library>
void Parse(const char* text, size_t size, size_t longest_line, Library& library) {
  const char* at = text;
  const char* end = text + size;
  while (at < end) {
    const char* newline = at;
    while (newline < end && *newline != '\n') {
      ++newline;
    }
    const char* line_end = newline;
    if (line_end > at && line_end[-1] == '\r') {
      --line_end;
    }
    if (longest_line != 0 && static_cast<size_t>(line_end - at) > longest_line) {
      line_end = at + longest_line;
    }
    ParseLine(Cursor{at, line_end}, library);
    at = newline < end ? newline + 1 : end;
  }
}

}  // namespace scenario

#endif  // FLINTMERE_TESTLIB_SCENARIO_H_
