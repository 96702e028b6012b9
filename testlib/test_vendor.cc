// The scriptable vendor library of the black-box tests. It reads a scenario (the adapters to
// report, the result of every call, texts for codes) from the file named by
// FLINTMERE_TEST_SCENARIO and appends one line per call, with its arguments, to the file named
// by FLINTMERE_TEST_JOURNAL. Built in variants that lack chosen entry points.
//
// Scenario lines (# starts a comment):
//   adapter NAME...                 a new adapter; the lines below describe it
//     location TEXT... | slot TEXT... | mac TEXT...
//     pci_id A B C D                (hex)
//     address SEGMENT BUS DEVICE FUNCTION
//     flags N | firmware_count N    (firmware_count defaults to the number of fw lines)
//     fw INSTALLED AVAILABLE FILE TYPE...   versions as a.b.c; FILE "-" for an empty name
//     fill_name N                   fill the name field with N 'x' and no terminator
//     fill_file N                   the last fw line's file name: N 'f' and no terminator
//   count_result N | count N        first call: its result, the count it stores
//   fill_result N | fill_count N    second call: its result, the count it leaves
//   flash N...                      results of successive flashes; the last one repeats
//   discovery_result N | flash_with_file_result N
//   text N TEXT...                  the text for code N (default "text for N")
//   text_null N                     no text (null) for code N
//   throw ENTRY | throw_other ENTRY the entry point throws a standard / another exception
//
// Built with OEMTEST_ALIAS_REPORTS, oem_do_discovery_with_files is oem_do_flash_with_file.
//
// A library that lies (its own block below):
//   fill_all                        every text field of every record and of all 20 entries:
//                                   its capacity in one letter per field (N L S M T F), no NUL
//   text_unterminated N             the text for code N: 4,096 units ("u"... "z") with no NUL,
//                                   ending where a no-access page begins
//
// Contract faults, for the conformance checker:
//   then                            the adapters after this line are those of every enumeration
//                                   after the first; the ones before it, of the first
//   overfill N                      the second call writes N records past those provided (for
//                                   the checker only, whose guard record takes them)
//   write_report                    oem_do_discovery_with_files writes a file at the report path
//   exit ENTRY CODE                 the entry point ends the process with exit(CODE)
//   exit_at_unload CODE             the library's unload ends the process with _Exit(CODE)
//
// Faults, for every entry point (ENTRY is its full name):
//   abort ENTRY                     the entry point calls abort()
//   null ENTRY                      the entry point writes through a null pointer
//   flash_sleep_ms N                each flash (and the -u call) takes N ms more
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "platform/utf8.h"
#include "vendor_library/oem_abi.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <errno.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#endif

#ifndef OEMTEST_NAME
#define OEMTEST_NAME "oemtest"
#endif

namespace {

struct Firmware {
  std::string type_name;
  std::string file_name;
  FirmwareVersion installed;
  FirmwareVersion available;
  int file_fill = -1;
};

struct Adapter {
  std::string name;
  std::string location;
  std::string slot;
  std::string mac;
  uint32_t pci_id[4] = {0, 0, 0, 0};
  uint32_t address[4] = {0, 0, 0, 0};
  uint32_t flags = 0;
  long long firmware_count = -1;
  int name_fill = -1;
  std::vector<Firmware> firmware;
};

struct Scenario {
  std::vector<Adapter> adapters;
  int32_t count_result = 0;
  bool has_count = false;
  long long count = 0;
  int32_t fill_result = 0;
  bool has_fill_count = false;
  long long fill_count = 0;
  std::vector<int32_t> flash_results;
  int32_t discovery_result = 0;
  int32_t flash_with_file_result = 0;
  std::map<int32_t, std::string> texts;
  std::set<int32_t> null_texts;
  std::set<std::string> throws;
  std::set<std::string> throws_other;
  std::set<std::string> aborts;
  std::set<std::string> null_writes;
  long long flash_sleep_ms = 0;
};

Scenario g_scenario;

// --- Contract faults, for the conformance checker --------------------------------------------

struct ContractFaults {
  size_t later_from = SIZE_MAX;  // index of the first adapter after "then"
  int overfill = 0;
  bool write_report = false;
  bool enumerated = false;  // a first enumeration has filled its records
  std::map<std::string, int> exits;
  int exit_at_unload = -1;
};
ContractFaults g_faults;

// Destroyed when the library is unloaded, after every call.
struct UnloadFault {
  ~UnloadFault() {
    if (g_faults.exit_at_unload >= 0) {
      std::_Exit(g_faults.exit_at_unload);
    }
  }
} g_unload_fault;

bool ParseContractFault(const std::string& key, std::istringstream& in, const Scenario& s) {
  if (key == "then") {
    g_faults.later_from = s.adapters.size();
  } else if (key == "overfill") {
    std::string word;
    in >> word;
    g_faults.overfill = std::atoi(word.c_str());
  } else if (key == "write_report") {
    g_faults.write_report = true;
  } else if (key == "exit") {
    std::string entry;
    int code = 0;
    in >> entry >> code;
    g_faults.exits[entry] = code;
  } else if (key == "exit_at_unload") {
    in >> g_faults.exit_at_unload;
  } else {
    return false;
  }
  return true;
}

// The adapters the current enumeration reports: [first, last) of the scenario's list.
[[maybe_unused]] void EnumeratedRange(const Scenario& s, size_t* first, size_t* last) {
  size_t split = g_faults.later_from < s.adapters.size() ? g_faults.later_from : s.adapters.size();
  bool later = g_faults.later_from != SIZE_MAX && g_faults.enumerated;
  *first = later ? split : 0;
  *last = later || g_faults.later_from == SIZE_MAX ? s.adapters.size() : split;
}

[[maybe_unused]] void WriteReport(const std::string& path) {
  if (FILE* file = std::fopen(path.c_str(), "wb")) {
    std::fputs("<report/>\n", file);
    std::fclose(file);
  }
}

// --- end of contract faults ---------------------------------------------------------------------
bool g_loaded = false;
[[maybe_unused]] size_t g_flash_calls = 0;
std::u16string g_text;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

void Journal(const std::string& line) {
  std::string path = Env("FLINTMERE_TEST_JOURNAL");
  if (path.empty()) {
    return;
  }
  if (FILE* file = std::fopen(path.c_str(), "ab")) {
    std::string text = std::string(OEMTEST_NAME) + " " + line + "\n";
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
  }
}

std::string Text(const oem_char* text) {
  return text == nullptr ? "(null)" : platform::Utf16ToUtf8(text);
}

FirmwareVersion ParseVersion(const std::string& text) {
  FirmwareVersion v = {0, 0, 0};
  unsigned long parts[3] = {0, 0, 0};
  std::istringstream in(text);
  std::string item;
  for (int i = 0; i < 3 && std::getline(in, item, '.'); ++i) {
    parts[i] = std::strtoul(item.c_str(), nullptr, 0);
  }
  v.major = static_cast<uint32_t>(parts[0]);
  v.minor = static_cast<uint32_t>(parts[1]);
  v.build = static_cast<uint32_t>(parts[2]);
  return v;
}

std::string Rest(std::istringstream& in) {
  std::string rest;
  std::getline(in, rest);
  size_t start = rest.find_first_not_of(" \t");
  return start == std::string::npos ? "" : rest.substr(start);
}

long long Number(std::istringstream& in) {
  std::string word;
  in >> word;
  return std::strtoll(word.c_str(), nullptr, 0);
}

// --- a library that lies -------------------------------------------------------------------

struct Lies {
  bool fill_all = false;
  std::set<int32_t> unterminated_texts;
} g_lies;

bool ParseLyingDirective(const std::string& key, std::istringstream& in) {
  if (key == "fill_all") {
    g_lies.fill_all = true;
  } else if (key == "text_unterminated") {
    g_lies.unterminated_texts.insert(static_cast<int32_t>(Number(in)));
  } else {
    return false;
  }
  return true;
}

template <size_t N>
void FillField(oem_char (&field)[N], char letter) {
  for (oem_char& unit : field) {
    unit = static_cast<oem_char>(letter);
  }
}

void FillAllTexts(AdapterInfo* record) {
  FillField(record->name, 'N');
  FillField(record->location, 'L');
  FillField(record->slot_number, 'S');
  FillField(record->mac_address, 'M');
  for (FirmwareEntry& entry : record->firmware) {
    FillField(entry.type_name, 'T');
    FillField(entry.file_name, 'F');
  }
}

constexpr size_t kUnterminatedTextUnits = 4096;

// The text's last unit is the last readable one: a reader that looks one unit further faults.
[[maybe_unused]] const oem_char* TextBeforeGuardPage() {
  static oem_char* text = nullptr;
  if (text != nullptr) {
    return text;
  }
  const size_t bytes = kUnterminatedTextUnits * sizeof(oem_char);
#if defined(_WIN32)
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  const size_t page = info.dwPageSize;
  const size_t span = (bytes + page - 1) / page * page;
  char* base = static_cast<char*>(
      VirtualAlloc(nullptr, span + page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  DWORD previous = 0;
  if (base == nullptr || !VirtualProtect(base + span, page, PAGE_NOACCESS, &previous)) {
    std::abort();
  }
#else
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t span = (bytes + page - 1) / page * page;
  void* mapped =
      mmap(nullptr, span + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED || mprotect(static_cast<char*>(mapped) + span, page, PROT_NONE) != 0) {
    std::abort();
  }
  char* base = static_cast<char*>(mapped);
#endif
  text = reinterpret_cast<oem_char*>(base + span - bytes);
  for (size_t i = 0; i < kUnterminatedTextUnits; ++i) {
    text[i] = u'u';
  }
  text[kUnterminatedTextUnits - 1] = u'z';
  return text;
}

// -------------------------------------------------------------------------------------------

void LoadScenario() {
  if (g_loaded) {
    return;
  }
  g_loaded = true;
  std::string path = Env("FLINTMERE_TEST_SCENARIO");
  FILE* file = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    return;
  }
  std::string content;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0) {
    content.append(buffer, n);
  }
  std::fclose(file);

  std::istringstream lines(content);
  std::string line;
  Scenario& s = g_scenario;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    std::istringstream in(line);
    std::string key;
    if (!(in >> key) || key[0] == '#') {
      continue;
    }
    if (ParseLyingDirective(key, in)) {
      continue;
    }
    if (ParseContractFault(key, in, s)) {
      continue;
    }
    Adapter* a = s.adapters.empty() ? nullptr : &s.adapters.back();
    if (key == "adapter") {
      s.adapters.emplace_back();
      s.adapters.back().name = Rest(in);
    } else if (key == "location" && a) {
      a->location = Rest(in);
    } else if (key == "slot" && a) {
      a->slot = Rest(in);
    } else if (key == "mac" && a) {
      a->mac = Rest(in);
    } else if (key == "pci_id" && a) {
      for (uint32_t& id : a->pci_id) {
        std::string word;
        in >> word;
        id = static_cast<uint32_t>(std::strtoul(word.c_str(), nullptr, 16));
      }
    } else if (key == "address" && a) {
      for (uint32_t& part : a->address) {
        part = static_cast<uint32_t>(Number(in));
      }
    } else if (key == "flags" && a) {
      a->flags = static_cast<uint32_t>(Number(in));
    } else if (key == "firmware_count" && a) {
      a->firmware_count = Number(in);
    } else if (key == "fill_name" && a) {
      a->name_fill = static_cast<int>(Number(in));
    } else if (key == "fill_file" && a && !a->firmware.empty()) {
      a->firmware.back().file_fill = static_cast<int>(Number(in));
    } else if (key == "fw" && a) {
      Firmware f;
      std::string installed, available;
      in >> installed >> available >> f.file_name;
      if (f.file_name == "-") {
        f.file_name.clear();
      }
      f.installed = ParseVersion(installed);
      f.available = ParseVersion(available);
      f.type_name = Rest(in);
      a->firmware.push_back(f);
    } else if (key == "count_result") {
      s.count_result = static_cast<int32_t>(Number(in));
    } else if (key == "count") {
      s.has_count = true;
      s.count = Number(in);
    } else if (key == "fill_result") {
      s.fill_result = static_cast<int32_t>(Number(in));
    } else if (key == "fill_count") {
      s.has_fill_count = true;
      s.fill_count = Number(in);
    } else if (key == "flash") {
      std::string word;
      while (in >> word) {
        s.flash_results.push_back(static_cast<int32_t>(std::strtoll(word.c_str(), nullptr, 0)));
      }
    } else if (key == "discovery_result") {
      s.discovery_result = static_cast<int32_t>(Number(in));
    } else if (key == "flash_with_file_result") {
      s.flash_with_file_result = static_cast<int32_t>(Number(in));
    } else if (key == "text") {
      int32_t code = static_cast<int32_t>(Number(in));
      s.texts[code] = Rest(in);
    } else if (key == "text_null") {
      s.null_texts.insert(static_cast<int32_t>(Number(in)));
    } else if (key == "throw") {
      s.throws.insert(Rest(in));
    } else if (key == "throw_other") {
      s.throws_other.insert(Rest(in));
    } else if (key == "abort") {
      s.aborts.insert(Rest(in));
    } else if (key == "null") {
      s.null_writes.insert(Rest(in));
    } else if (key == "flash_sleep_ms") {
      s.flash_sleep_ms = Number(in);
    }
  }
}

void MaybeThrow(const char* entry) {
  LoadScenario();
  if (g_scenario.throws.count(entry) != 0) {
    throw std::runtime_error(std::string("test library failure in ") + entry);
  }
  if (g_scenario.throws_other.count(entry) != 0) {
    throw 42;
  }
}

// --- faults ---------------------------------------------------------------------------------

int* volatile g_null = nullptr;  // read at run time, so that the write below really faults

// The sanitizers would report the write themselves; the tests watch how the tool takes it.
#if defined(__GNUC__) && !defined(_WIN32)
__attribute__((no_sanitize("address", "undefined")))
#endif
void WriteThroughNull() {
  *g_null = 1;
}

void MaybeFault(const char* entry) {
  LoadScenario();
  auto exit_code = g_faults.exits.find(entry);
  if (exit_code != g_faults.exits.end()) {
    std::exit(exit_code->second);
  }
  if (g_scenario.aborts.count(entry) != 0) {
    std::abort();
  }
  if (g_scenario.null_writes.count(entry) != 0) {
    WriteThroughNull();
  }
}

void SleepMs(long long ms) {
  if (ms <= 0) {
    return;
  }
#if defined(_WIN32)
  Sleep(static_cast<DWORD>(ms));
#else
  usleep(static_cast<useconds_t>(ms * 1000));
#endif
}

// --- end of faults -----------------------------------------------------------------------------

void CopyText(oem_char* field, size_t capacity, const std::string& utf8, int fill, char unit) {
  if (fill >= 0) {
    for (size_t i = 0; i < capacity && i < static_cast<size_t>(fill); ++i) {
      field[i] = static_cast<oem_char>(unit);
    }
    return;
  }
  std::u16string text = platform::Utf8ToUtf16(utf8);
  size_t n = text.size() < capacity ? text.size() : capacity - 1;
  for (size_t i = 0; i < n; ++i) {
    field[i] = text[i];
  }
  field[n] = 0;
}

[[maybe_unused]] void Fill(AdapterInfo* record, const Adapter& a) {
  CopyText(record->name, OEM_NAME_CHARS, a.name, a.name_fill, 'x');
  CopyText(record->location, OEM_LOCATION_CHARS, a.location, -1, 0);
  CopyText(record->slot_number, OEM_SLOT_CHARS, a.slot, -1, 0);
  CopyText(record->mac_address, OEM_MAC_CHARS, a.mac, -1, 0);
  for (int i = 0; i < 4; ++i) {
    record->pci_id[i] = a.pci_id[i];
  }
  record->segment = a.address[0];
  record->bus = a.address[1];
  record->device = a.address[2];
  record->function = a.address[3];
  record->flags = a.flags;
  const size_t max_entries = OEM_MAX_FIRMWARE_ENTRIES;
  size_t n = a.firmware.size() < max_entries ? a.firmware.size() : max_entries;
  for (size_t k = 0; k < n; ++k) {
    FirmwareEntry& e = record->firmware[k];
    const Firmware& f = a.firmware[k];
    CopyText(e.type_name, OEM_TYPE_NAME_CHARS, f.type_name, -1, 0);
    CopyText(e.file_name, OEM_FILE_NAME_CHARS, f.file_name, f.file_fill, 'f');
    e.installed = f.installed;
    e.available = f.available;
  }
  record->firmware_count =
      static_cast<uint32_t>(a.firmware_count >= 0 ? a.firmware_count : static_cast<long long>(n));
  if (g_lies.fill_all) {
    FillAllTexts(record);
  }
}

// Loading is part of what the tests watch: which candidates the tool loads, in which order.
struct LoadMarker {
  LoadMarker() { Journal("load"); }
} g_load_marker;

}  // namespace

extern "C" {

#ifndef OEMTEST_OMIT_INITIALIZE
OEM_EXPORT int32_t OEM_CALL oem_initialize(void) {
  Journal("oem_initialize");
  MaybeFault("oem_initialize");
  MaybeThrow("oem_initialize");
  return 0;
}

OEM_EXPORT int32_t OEM_CALL oem_uninitialize(void) {
  Journal("oem_uninitialize");
  MaybeFault("oem_uninitialize");
  MaybeThrow("oem_uninitialize");
  return 0;
}
#endif

#ifndef OEMTEST_OMIT_ADAPTER_INFO
OEM_EXPORT int32_t OEM_CALL oem_get_adapter_info(AdapterInfo* records, int32_t* count,
                                                 const oem_char* firmware_directory) {
  LoadScenario();
  std::ostringstream line;
  line << "oem_get_adapter_info records=" << (records == nullptr ? "null" : "array")
       << " count=" << *count << " fwdir=" << Text(firmware_directory);
  Journal(line.str());
  MaybeFault("oem_get_adapter_info");
  MaybeThrow("oem_get_adapter_info");
  const Scenario& s = g_scenario;
  size_t first = 0;
  size_t last = 0;
  EnumeratedRange(s, &first, &last);
  if (records == nullptr) {
    *count = static_cast<int32_t>(s.has_count ? s.count : static_cast<long long>(last - first));
    return s.count_result;
  }
  size_t filled = 0;
  for (; first + filled < last && static_cast<long long>(filled) < *count; ++filled) {
    Fill(&records[filled], s.adapters[first + filled]);
  }
  for (int k = 0; k < g_faults.overfill; ++k) {
    Fill(&records[*count + k], Adapter());
  }
  g_faults.enumerated = true;
  *count = static_cast<int32_t>(s.has_fill_count ? s.fill_count : static_cast<long long>(filled));
  return s.fill_result;
}
#endif

#ifndef OEMTEST_OMIT_FULL_FLASH
OEM_EXPORT int32_t OEM_CALL oem_do_full_flash_PCI(const oem_char* image_path, int32_t force,
                                                  int32_t segment, int32_t bus, int32_t device,
                                                  int32_t function) {
  LoadScenario();
  std::ostringstream line;
  line << "oem_do_full_flash_PCI image=" << Text(image_path) << " force=" << force
       << " segment=" << segment << " bus=" << bus << " device=" << device
       << " function=" << function;
  Journal(line.str());
  SleepMs(g_scenario.flash_sleep_ms);
  MaybeFault("oem_do_full_flash_PCI");
  MaybeThrow("oem_do_full_flash_PCI");
  const std::vector<int32_t>& results = g_scenario.flash_results;
  size_t call = g_flash_calls++;
  if (results.empty()) {
    return 0;
  }
  return results[call < results.size() ? call : results.size() - 1];
}
#endif

#if !defined(OEMTEST_OMIT_REPORTS) && !defined(OEMTEST_ALIAS_REPORTS)
OEM_EXPORT int32_t OEM_CALL oem_do_discovery_with_files(const oem_char* report_path,
                                                        const oem_char* firmware_directory) {
  LoadScenario();
  Journal("oem_do_discovery_with_files report=" + Text(report_path) +
          " fwdir=" + Text(firmware_directory));
  MaybeFault("oem_do_discovery_with_files");
  MaybeThrow("oem_do_discovery_with_files");
  if (g_faults.write_report) {
    WriteReport(Text(report_path));
  }
  return g_scenario.discovery_result;
}
#endif

#ifndef OEMTEST_OMIT_REPORTS
OEM_EXPORT int32_t OEM_CALL oem_do_flash_with_file(const oem_char* report_path,
                                                   const oem_char* firmware_directory) {
  LoadScenario();
  Journal("oem_do_flash_with_file report=" + Text(report_path) +
          " fwdir=" + Text(firmware_directory));
  SleepMs(g_scenario.flash_sleep_ms);
  MaybeFault("oem_do_flash_with_file");
  MaybeThrow("oem_do_flash_with_file");
  return g_scenario.flash_with_file_result;
}
#endif

#ifdef OEMTEST_ALIAS_REPORTS
// A library whose report entry point is the flash entry point under a second name.
OEM_EXPORT int32_t OEM_CALL oem_do_discovery_with_files(const oem_char* report_path,
                                                        const oem_char* firmware_directory)
    __attribute__((alias("oem_do_flash_with_file")));
#endif

#ifndef OEMTEST_OMIT_TEXT
OEM_EXPORT const oem_char* OEM_CALL oem_text_for_error_code(int32_t code) {
  LoadScenario();
  Journal("oem_text_for_error_code code=" + std::to_string(code));
  MaybeFault("oem_text_for_error_code");
  MaybeThrow("oem_text_for_error_code");
  if (g_lies.unterminated_texts.count(code) != 0) {
    return TextBeforeGuardPage();
  }
  if (g_scenario.null_texts.count(code) != 0) {
    return nullptr;
  }
  auto it = g_scenario.texts.find(code);
  g_text = platform::Utf8ToUtf16(it != g_scenario.texts.end() ? it->second
                                                              : "text for " + std::to_string(code));
  return g_text.c_str();
}
#endif

}  // extern "C"
