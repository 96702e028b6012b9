#include "checker/checks.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "base/file_locations.h"
#include "base/format.h"
#include "base/result_codes.h"
#include "platform/files.h"
#include "platform/libraries.h"
#include "platform/process.h"
#include "platform/standard_streams.h"

namespace checker {

namespace {

// What a call took, as the report shows it: " [0.042 ms]".
class Stopwatch {
 public:
  Stopwatch() : start_(std::chrono::steady_clock::now()) {}
  std::u16string Took() const {
    auto elapsed = std::chrono::steady_clock::now() - start_;
    long long us = std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count();
    return base::Format(u" [%d.%03d ms]", static_cast<int>(us / 1000), static_cast<int>(us % 1000));
  }

 private:
  std::chrono::steady_clock::time_point start_;
};

// A text field up to its terminator or its capacity.
std::u16string FieldText(const char16_t* field, size_t capacity) {
  size_t n = 0;
  while (n < capacity && field[n] != 0) {
    ++n;
  }
  return std::u16string(field, n);
}

bool Terminated(const char16_t* field, size_t capacity) {
  return FieldText(field, capacity).size() < capacity;
}

std::u16string Address(const AdapterInfo& a) {
  return base::Format(u"%u:%u:%u.%u", a.segment, a.bus, a.device, a.function);
}

std::u16string Describe(const AdapterInfo& a, int index) {
  return base::Format(u"adapter %d (%s at %s)", index + 1, FieldText(a.name, OEM_NAME_CHARS),
                      Address(a));
}

// The texts of the tool's reserved codes, for the evidence.
const char16_t* ReservedMeaning(int32_t code) {
  switch (code) {
    case base::VENDOR_NOT_AVAILABLE:
      return u"no vendor library";
    case base::NO_MEMORY_FOR_ADAPTERS:
      return u"no memory for the adapter records";
    case base::UNEXPECTED_ERROR:
      return u"an unexpected error ended the run";
    case base::IMAGE_PATH_TOO_LONG:
      return u"an image path too long";
    case base::INVALID_COMMAND_LINE:
      return u"an invalid command line";
    case base::ANOTHER_RUN_IN_PROGRESS:
      return u"another run in progress";
  }
  return nullptr;
}

struct Enumeration {
  int32_t count_result = 0;
  int32_t count = 0;
  int32_t fill_result = 0;
  int32_t filled = 0;
  bool overran = false;
  bool allocated = true;
  std::vector<AdapterInfo> records;  // the records filled, at most `count`
  std::u16string count_took;
  std::u16string fill_took;
};

// Record bytes that a library has no reason to write: a fill that reaches them overran.
constexpr unsigned char kGuardByte = 0xA5;

// Both calls of one enumeration, as the tool makes them, with one guard record past the end.
Enumeration Enumerate(oem_get_adapter_info_fn get_adapter_info, const char16_t* firmware_folder) {
  Enumeration e;
  {
    Stopwatch watch;
    e.count_result = get_adapter_info(nullptr, &e.count, firmware_folder);
    e.count_took = watch.Took();
  }
  if (e.count_result != 0 || e.count < 0) {
    return e;
  }
  size_t slots = static_cast<size_t>(e.count) + 1;
  if (slots > SIZE_MAX / sizeof(AdapterInfo)) {
    e.allocated = false;
    return e;
  }
  std::unique_ptr<AdapterInfo[]> records(new (std::nothrow) AdapterInfo[slots]);
  if (!records) {
    e.allocated = false;
    return e;
  }
  std::memset(records.get(), 0, sizeof(AdapterInfo) * static_cast<size_t>(e.count));
  std::memset(&records[e.count], kGuardByte, sizeof(AdapterInfo));
  e.filled = e.count;
  {
    Stopwatch watch;
    e.fill_result = get_adapter_info(records.get(), &e.filled, firmware_folder);
    e.fill_took = watch.Took();
  }
  const unsigned char* guard = reinterpret_cast<const unsigned char*>(&records[e.count]);
  for (size_t i = 0; i < sizeof(AdapterInfo); ++i) {
    if (guard[i] != kGuardByte) {
      e.overran = true;
      break;
    }
  }
  if (e.fill_result == 0 && e.filled >= 0 && e.filled <= e.count) {
    e.records.assign(records.get(), records.get() + e.filled);
  }
  return e;
}

class LibraryCheck {
 public:
  LibraryCheck(const EntryPoints& entry, const std::u16string& firmware_folder, Report* report)
      : entry_(entry), firmware_folder_(firmware_folder), report_(report) {}

  void Run() {
    if (entry_.initialize != nullptr) {
      Stopwatch watch;
      int32_t result = entry_.initialize();
      report_->Add(
          Verdict::kPass, u"oem_initialize",
          base::Format(u"returned %d; flintmere does not use the result", result) + watch.Took());
    }
    CheckEnumeration();
    CheckDiscoveryReport();
    CheckReservedCodes();
    CheckTexts();
    if (entry_.uninitialize != nullptr) {
      Stopwatch watch;
      int32_t result = entry_.uninitialize();
      report_->Add(
          Verdict::kPass, u"oem_uninitialize",
          base::Format(u"returned %d; flintmere does not use the result", result) + watch.Took());
    }
  }

 private:
  void Returned(const char16_t* entry_point, int32_t code) {
    results_.push_back(Result{entry_point, code});
  }

  void CheckEnumeration() {
    const char16_t* folder = firmware_folder_.c_str();
    Enumeration first = Enumerate(entry_.get_adapter_info, folder);
    Returned(u"oem_get_adapter_info", first.count_result);
    if (first.count_result != 0) {
      report_->Add(Verdict::kFail, u"enumeration count",
                   base::Format(u"the first call (no records) returned %d; flintmere stops"
                                u" the run with that code",
                                first.count_result) +
                       first.count_took);
      return;
    }
    if (first.count < 0) {
      report_->Add(Verdict::kFail, u"enumeration count",
                   base::Format(u"the first call (no records) gave the count %d, which is"
                                u" negative",
                                first.count) +
                       first.count_took);
      return;
    }
    report_->Add(
        Verdict::kPass, u"enumeration count",
        base::Format(u"the first call (no records) returned 0 with the count %d", first.count) +
            first.count_took);
    if (!first.allocated) {
      report_->Add(
          Verdict::kFail, u"enumeration fill",
          base::Format(u"%d records cannot be allocated; flintmere exits 14", first.count));
      return;
    }
    Returned(u"oem_get_adapter_info", first.fill_result);
    if (!CheckFill(first)) {
      return;
    }

    Enumeration again = Enumerate(entry_.get_adapter_info, folder);
    Returned(u"oem_get_adapter_info", again.count_result);
    Returned(u"oem_get_adapter_info", again.fill_result);
    CheckRepeat(first, again);
    CheckRecords(first.records);
  }

  bool CheckFill(const Enumeration& e) {
    if (e.fill_result != 0) {
      report_->Add(Verdict::kFail, u"enumeration fill",
                   base::Format(u"the second call (%d records) returned %d; flintmere stops"
                                u" the run with that code",
                                e.count, e.fill_result) +
                       e.fill_took);
      return false;
    }
    if (e.overran) {
      report_->Add(Verdict::kFail, u"enumeration fill",
                   base::Format(u"the second call wrote past the %d records provided", e.count) +
                       e.fill_took);
      return false;
    }
    if (e.filled < 0 || e.filled > e.count) {
      report_->Add(Verdict::kFail, u"enumeration fill",
                   base::Format(u"the second call left the count %d, not 0 to the %d records"
                                u" provided",
                                e.filled, e.count) +
                       e.fill_took);
      return false;
    }
    report_->Add(
        Verdict::kPass, u"enumeration fill",
        base::Format(u"the second call returned 0 and filled %d of %d records", e.filled, e.count) +
            e.fill_took);
    return true;
  }

  void CheckRepeat(const Enumeration& first, const Enumeration& again) {
    std::u16string took = again.count_took + again.fill_took;
    if (again.count_result != 0 || again.count < 0 || !again.allocated || again.fill_result != 0 ||
        again.overran || again.filled < 0 || again.filled > again.count) {
      report_->Add(Verdict::kFail, u"enumeration repeat",
                   base::Format(u"the repeated enumeration failed: results %d and %d, count %d,"
                                u" filled %d",
                                again.count_result, again.fill_result, again.count, again.filled) +
                       took);
      return;
    }
    if (again.records.size() != first.records.size()) {
      report_->Add(Verdict::kFail, u"enumeration repeat",
                   base::Format(u"%d adapters at first, %d when repeated",
                                static_cast<int>(first.records.size()),
                                static_cast<int>(again.records.size())) +
                       took);
      return;
    }
    for (size_t i = 0; i < first.records.size(); ++i) {
      const AdapterInfo& a = first.records[i];
      const AdapterInfo& b = again.records[i];
      if (FieldText(a.name, OEM_NAME_CHARS) != FieldText(b.name, OEM_NAME_CHARS) ||
          Address(a) != Address(b)) {
        report_->Add(
            Verdict::kFail, u"enumeration repeat",
            base::Format(u"%s at first, %s when repeated", Describe(a, static_cast<int>(i)),
                         Describe(b, static_cast<int>(i))) +
                took);
        return;
      }
    }
    report_->Add(
        Verdict::kPass, u"enumeration repeat",
        base::Format(u"the same %d adapters", static_cast<int>(first.records.size())) + took);
  }

  // What the record checks found, one list per check.
  struct RecordFindings {
    std::vector<std::u16string> unterminated;
    std::vector<std::u16string> too_many;
    std::vector<std::u16string> shared;
    std::vector<std::u16string> missing;
    int images = 0;
  };

  void CheckRecords(const std::vector<AdapterInfo>& records) {
    RecordFindings found;
    for (size_t i = 0; i < records.size(); ++i) {
      const AdapterInfo& a = records[i];
      const int index = static_cast<int>(i);
      struct Field {
        const char16_t* name;
        const char16_t* text;
        size_t capacity;
      } fields[] = {{u"name", a.name, OEM_NAME_CHARS},
                    {u"location", a.location, OEM_LOCATION_CHARS},
                    {u"slot_number", a.slot_number, OEM_SLOT_CHARS},
                    {u"mac_address", a.mac_address, OEM_MAC_CHARS}};
      for (const Field& f : fields) {
        if (!Terminated(f.text, f.capacity)) {
          found.unterminated.push_back(base::Format(u"adapter %d %s (%u units)", index + 1, f.name,
                                                    static_cast<unsigned>(f.capacity)));
        }
      }
      if (a.firmware_count > static_cast<uint32_t>(OEM_MAX_FIRMWARE_ENTRIES)) {
        found.too_many.push_back(base::Format(u"%s has %u", Describe(a, index), a.firmware_count));
      }
      for (size_t j = 0; j < i; ++j) {
        if (Address(records[j]) == Address(a)) {
          found.shared.push_back(base::Format(u"adapters %d and %d are both at %s",
                                              static_cast<int>(j) + 1, index + 1, Address(a)));
        }
      }
      CheckEntries(a, index, &found);
    }
    const int count = static_cast<int>(records.size());
    Conclude(found.unterminated, u"text fields",
             base::Format(u"every text field of %d adapters ends within its capacity", count),
             u"no terminator within the field: ");
    Conclude(found.too_many, u"firmware_count",
             base::Format(u"at most %d on each of %d adapters", OEM_MAX_FIRMWARE_ENTRIES, count),
             u"more than 20 entries, of which flintmere reads 20: ");
    Conclude(found.shared, u"PCI addresses",
             base::Format(u"%d adapters at %d different addresses", count, count), u"");
    Conclude(found.missing, u"image files",
             base::Format(u"all %d image files named are in %s", found.images, firmware_folder_),
             base::Format(u"not found in %s: ", firmware_folder_));
  }

  // The entries that the tool reads of adapter `index`: their text fields and image files.
  void CheckEntries(const AdapterInfo& a, int index, RecordFindings* found) {
    const uint32_t most = OEM_MAX_FIRMWARE_ENTRIES;
    const uint32_t entries = a.firmware_count < most ? a.firmware_count : most;
    for (uint32_t k = 0; k < entries; ++k) {
      const FirmwareEntry& e = a.firmware[k];
      bool type_ok = Terminated(e.type_name, OEM_TYPE_NAME_CHARS);
      bool file_ok = Terminated(e.file_name, OEM_FILE_NAME_CHARS);
      if (!type_ok) {
        found->unterminated.push_back(
            base::Format(u"adapter %d entry %u type_name (256 units)", index + 1, k + 1));
      }
      if (!file_ok) {
        found->unterminated.push_back(
            base::Format(u"adapter %d entry %u file_name (1024 units)", index + 1, k + 1));
        continue;
      }
      if (e.file_name[0] == 0) {
        continue;
      }
      ++found->images;
      std::u16string path = base::Format(base::JoinPathFormat(), firmware_folder_,
                                         static_cast<const char16_t*>(e.file_name));
      if (!platform::IsRegularFile(path.c_str())) {
        found->missing.push_back(base::Format(u"adapter %d entry %u names %s", index + 1, k + 1,
                                              static_cast<const char16_t*>(e.file_name)));
      }
    }
  }

  // PASS with `passed` when nothing was found, else FAIL with the first few findings.
  void Conclude(const std::vector<std::u16string>& found, const char16_t* check,
                const std::u16string& passed, const std::u16string& lead) {
    if (found.empty()) {
      report_->Add(Verdict::kPass, check, passed);
      return;
    }
    const size_t shown = 3;
    std::u16string evidence = lead;
    for (size_t i = 0; i < found.size() && i < shown; ++i) {
      evidence += (i > 0 ? u"; " : u"") + found[i];
    }
    if (found.size() > shown) {
      evidence += base::Format(u"; and %d more", static_cast<int>(found.size() - shown));
    }
    report_->Add(Verdict::kFail, check, evidence);
  }

  void CheckDiscoveryReport() {
    if (entry_.do_discovery_with_files == nullptr) {
      return;
    }
    std::u16string path;
    for (int attempt = 0; path.empty() || platform::PathExists(path.c_str()); ++attempt) {
      path = base::Format(
          base::JoinPathFormat(), platform::TemporaryFolder(),
          base::Format(u"flintmere-check-%lu-%d.xml", platform::CurrentProcessId(), attempt));
    }
    Stopwatch watch;
    int32_t result = entry_.do_discovery_with_files(path.c_str(), firmware_folder_.c_str());
    std::u16string took = watch.Took();
    Returned(u"oem_do_discovery_with_files", result);
    bool written = platform::IsRegularFile(path.c_str());
    platform::RemoveFile(path.c_str());
    if (result != 0) {
      report_->Add(
          Verdict::kWarn, u"discovery report",
          base::Format(u"returned %d for %s: no report; flintmere -d then exits 0", result, path) +
              took);
    } else if (!written) {
      report_->Add(Verdict::kFail, u"discovery report",
                   base::Format(u"returned 0 but wrote no file at %s", path) + took);
    } else {
      report_->Add(Verdict::kPass, u"discovery report",
                   base::Format(u"returned 0 and wrote %s", path) + took);
    }
  }

  void CheckReservedCodes() {
    for (const Result& r : results_) {
      if (const char16_t* meaning = ReservedMeaning(r.code)) {
        report_->Add(Verdict::kFail, u"reserved codes",
                     base::Format(u"%s returned %d, which flintmere reads as its own (%s)",
                                  r.entry_point, r.code, meaning));
        return;
      }
    }
    report_->Add(Verdict::kPass, u"reserved codes",
                 base::Format(u"no call returned one of flintmere's codes 13 to 18"));
  }

  void CheckTexts() {
    if (entry_.text_for_error_code == nullptr) {
      return;
    }
    // 0, every other code a call returned, and the tool's own codes that it asks texts for.
    std::vector<int32_t> codes = {0};
    for (const Result& r : results_) {
      codes.push_back(r.code);
    }
    codes.push_back(base::VENDOR_NOT_AVAILABLE);
    codes.push_back(base::NO_MEMORY_FOR_ADAPTERS);
    std::vector<int32_t> asked;
    for (int32_t code : codes) {
      bool seen = false;
      for (int32_t a : asked) {
        seen = seen || a == code;
      }
      if (!seen) {
        asked.push_back(code);
        CheckText(code);
      }
    }
  }

  void CheckText(int32_t code) {
    std::u16string check = base::Format(u"text for %d", code);
    Stopwatch watch;
    const char16_t* text = entry_.text_for_error_code(code);
    std::u16string took = watch.Took();
    if (text == nullptr) {
      report_->Add(Verdict::kFail, check.c_str(),
                   u"oem_text_for_error_code returned null; flintmere shows (null)" + took);
      return;
    }
    std::u16string shown = FieldText(text, OEM_TEXT_UNITS);
    if (shown.size() == OEM_TEXT_UNITS) {
      report_->Add(Verdict::kFail, check.c_str(),
                   base::Format(u"no terminator within %d units; flintmere cuts the text there",
                                static_cast<int>(OEM_TEXT_UNITS)) +
                       took);
      return;
    }
    const size_t longest = 200;
    if (shown.size() > longest) {
      shown = shown.substr(0, longest) + u"...";
    }
    report_->Add(Verdict::kPass, check.c_str(), u"\"" + shown + u"\"" + took);
  }

  struct Result {
    const char16_t* entry_point;
    int32_t code;
  };

  const EntryPoints entry_;
  const std::u16string firmware_folder_;
  Report* report_;
  std::vector<Result> results_;
};

}  // namespace

void Report::Add(Verdict verdict, const char16_t* check, const std::u16string& evidence) {
  static const char16_t* const kWords[] = {u"PASS", u"WARN", u"FAIL"};
  switch (verdict) {
    case Verdict::kPass:
      ++passed_;
      break;
    case Verdict::kWarn:
      ++warned_;
      break;
    case Verdict::kFail:
      ++failed_;
      break;
  }
  Note(base::Format(u"%s %s: %s", kWords[static_cast<int>(verdict)], check, evidence));
}

void Report::Note(const std::u16string& line) {
  std::string bytes = base::EncodeForOutput(line + u"\n");
  platform::WriteStandardOutput(bytes.data(), bytes.size());
}

void CheckLibrary(void* library, const std::u16string& firmware_folder, Report* report) {
  EntryPoints entry = vendor::LookUpEntryPoints(library);
  struct Export {
    const char16_t* name;
    bool present;
    Verdict missing;
    const char16_t* consequence;
  } exports[] = {
      {u"oem_initialize", entry.initialize != nullptr, Verdict::kWarn,
       u"flintmere calls nothing at start-up"},
      {u"oem_uninitialize", entry.uninitialize != nullptr, Verdict::kWarn,
       u"flintmere calls nothing at the end of a run"},
      {u"oem_get_adapter_info", entry.get_adapter_info != nullptr, Verdict::kFail,
       u"flintmere never binds the library"},
      {u"oem_do_full_flash_PCI", entry.do_full_flash_PCI != nullptr, Verdict::kFail,
       u"every flash of an update gives 13"},
      {u"oem_do_discovery_with_files", entry.do_discovery_with_files != nullptr, Verdict::kWarn,
       u"-d gives 13"},
      {u"oem_do_flash_with_file", entry.do_flash_with_file != nullptr, Verdict::kWarn,
       u"-u gives 13"},
      {u"oem_text_for_error_code", entry.text_for_error_code != nullptr, Verdict::kWarn,
       u"flintmere shows every result text as (null)"},
  };
  for (const Export& e : exports) {
    std::u16string check = base::Format(u"export %s", e.name);
    if (e.present) {
      report->Add(Verdict::kPass, check.c_str(), u"exported");
    } else {
      report->Add(e.missing, check.c_str(), base::Format(u"not exported: %s", e.consequence));
    }
  }
  if (entry.get_adapter_info == nullptr) {
    report->Add(Verdict::kFail, u"qualifies",
                u"no: without oem_get_adapter_info flintmere passes the library over");
    return;
  }
  report->Add(Verdict::kPass, u"qualifies", u"yes: it exports oem_get_adapter_info");
  LibraryCheck(entry, firmware_folder, report).Run();
}

}  // namespace checker
