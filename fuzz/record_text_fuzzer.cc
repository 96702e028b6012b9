// The run record's texts: one byte that picks the mode, then UTF-16LE units, a zero unit ending
// each text. The texts go in turn to the places where the record writes one: the command line
// (and the arguments that a refused one names), the report path, the library's paths, the texts
// of the library's calls, an adapter's fields (cut at their capacity, with no terminator then)
// and a flash's text. The record written must
// be valid JSON whose every string is made of characters up to U+00FF, each text reading back as
// the bytes the log shows for it. The JSON is read by a strict reader of this file's own, and
// the log's bytes are worked out here, unit by unit, from what the log is documented to show.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/run_record.h"
#include "base/result_codes.h"
#include "base/run_flags.h"
#include "firmware/adapters.h"
#include "firmware/outcome.h"
#include "fuzz/fuzz_input.h"
#include "vendor_library/library_search.h"
#include "vendor_library/oem_abi.h"

namespace {

// --- a strict JSON reader (RFC 8259, UTF-8) -----------------------------------------------------

struct Value {
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };
  Kind kind = Kind::kNull;
  std::u32string text;  // a string's characters
  std::vector<Value> items;
  std::vector<std::pair<std::u32string, Value>> members;

  const Value* Member(const char* key) const {
    std::u32string wanted(key, key + std::strlen(key));
    for (const auto& member : members) {
      if (member.first == wanted) {
        return &member.second;
      }
    }
    return nullptr;
  }
};

class Reader {
 public:
  explicit Reader(const std::string& text) : text_(text) {}

  // The one value of the document, with nothing but white space around it.
  bool Document(Value* out) {
    Space();
    if (!Read(out, 0)) {
      return false;
    }
    Space();
    return next_ == text_.size();
  }

 private:
  static constexpr int kDeepest = 32;  // the record nests five deep

  bool Read(Value* out, int depth) {
    if (depth > kDeepest || next_ >= text_.size()) {
      return false;
    }
    char c = text_[next_];
    if (c == '{') {
      return Object(out, depth);
    }
    if (c == '[') {
      return Array(out, depth);
    }
    if (c == '"') {
      out->kind = Value::Kind::kString;
      return String(&out->text);
    }
    if (c == '-' || (c >= '0' && c <= '9')) {
      out->kind = Value::Kind::kNumber;
      return Number();
    }
    if (Literal("true") || Literal("false")) {
      out->kind = Value::Kind::kBool;
      return true;
    }
    if (Literal("null")) {
      out->kind = Value::Kind::kNull;
      return true;
    }
    return false;
  }

  bool Object(Value* out, int depth) {
    out->kind = Value::Kind::kObject;
    ++next_;
    Space();
    if (Take('}')) {
      return true;
    }
    for (;;) {
      std::u32string key;
      Space();
      if (Peek() != '"' || !String(&key)) {
        return false;
      }
      Space();
      if (!Take(':')) {
        return false;
      }
      Space();
      Value value;
      if (!Read(&value, depth + 1)) {
        return false;
      }
      out->members.emplace_back(std::move(key), std::move(value));
      Space();
      if (Take('}')) {
        return true;
      }
      if (!Take(',')) {
        return false;
      }
    }
  }

  bool Array(Value* out, int depth) {
    out->kind = Value::Kind::kArray;
    ++next_;
    Space();
    if (Take(']')) {
      return true;
    }
    for (;;) {
      Space();
      Value value;
      if (!Read(&value, depth + 1)) {
        return false;
      }
      out->items.push_back(std::move(value));
      Space();
      if (Take(']')) {
        return true;
      }
      if (!Take(',')) {
        return false;
      }
    }
  }

  bool Number() {
    Take('-');
    if (!Take('0') && !Digits()) {
      return false;
    }
    if (Take('.') && !Digits()) {
      return false;
    }
    if (Take('e') || Take('E')) {
      if (!Take('+')) {
        Take('-');
      }
      if (!Digits()) {
        return false;
      }
    }
    return true;
  }

  bool Digits() {
    size_t start = next_;
    while (next_ < text_.size() && text_[next_] >= '0' && text_[next_] <= '9') {
      ++next_;
    }
    return next_ > start;
  }

  bool String(std::u32string* out) {
    ++next_;  // the opening quote
    for (;;) {
      if (next_ >= text_.size()) {
        return false;
      }
      unsigned char c = static_cast<unsigned char>(text_[next_]);
      if (c == '"') {
        ++next_;
        return true;
      }
      if (c < 0x20) {
        return false;  // control characters only as escapes
      }
      char32_t character;
      if (c == '\\') {
        if (!Escape(&character)) {
          return false;
        }
      } else if (!Utf8(&character)) {
        return false;
      }
      out->push_back(character);
    }
  }

  bool Escape(char32_t* out) {
    ++next_;
    if (next_ >= text_.size()) {
      return false;
    }
    char c = text_[next_++];
    switch (c) {
      case '"':
      case '\\':
      case '/':
        *out = static_cast<char32_t>(c);
        return true;
      case 'b':
        *out = 0x08;
        return true;
      case 'f':
        *out = 0x0C;
        return true;
      case 'n':
        *out = 0x0A;
        return true;
      case 'r':
        *out = 0x0D;
        return true;
      case 't':
        *out = 0x09;
        return true;
      case 'u':
        break;
      default:
        return false;
    }
    char32_t unit;
    if (!Hex4(&unit)) {
      return false;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return false;  // a low surrogate with no high one before it
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      char32_t low;
      if (!Take('\\') || !Take('u') || !Hex4(&low) || low < 0xDC00 || low > 0xDFFF) {
        return false;
      }
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    *out = unit;
    return true;
  }

  bool Hex4(char32_t* out) {
    if (text_.size() - next_ < 4) {
      return false;
    }
    char32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      char c = text_[next_++];
      int digit = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                         : -1;
      if (digit < 0) {
        return false;
      }
      value = value * 16 + static_cast<char32_t>(digit);
    }
    *out = value;
    return true;
  }

  // One character in well-formed UTF-8: the shortest form, no surrogates, nothing past U+10FFFF.
  bool Utf8(char32_t* out) {
    unsigned char lead = static_cast<unsigned char>(text_[next_++]);
    size_t more;
    char32_t value;
    char32_t least;
    if (lead < 0x80) {
      *out = lead;
      return true;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      more = 1, value = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      more = 2, value = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      more = 3, value = lead & 0x07, least = 0x10000;
    } else {
      return false;
    }
    for (size_t i = 0; i < more; ++i) {
      if (next_ >= text_.size()) {
        return false;
      }
      unsigned char c = static_cast<unsigned char>(text_[next_++]);
      if ((c & 0xC0) != 0x80) {
        return false;
      }
      value = (value << 6) | (c & 0x3F);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
      return false;
    }
    *out = value;
    return true;
  }

  void Space() {
    while (next_ < text_.size() && (text_[next_] == ' ' || text_[next_] == '\t' ||
                                    text_[next_] == '\n' || text_[next_] == '\r')) {
      ++next_;
    }
  }
  char Peek() const { return next_ < text_.size() ? text_[next_] : '\0'; }
  bool Take(char c) {
    if (next_ >= text_.size() || text_[next_] != c) {
      return false;
    }
    ++next_;
    return true;
  }
  bool Literal(const char* word) {
    size_t length = std::strlen(word);
    if (text_.compare(next_, length, word) != 0) {
      return false;
    }
    next_ += length;
    return true;
  }

  const std::string& text_;
  size_t next_ = 0;
};

// --- what the record must say ----------------------------------------------------------------

[[noreturn]] void Fail(const char* what, const std::string& record) {
  std::fprintf(stderr, "run record: %s\n%s\n", what, record.c_str());
  abort();
}

// The bytes the log shows for `units`, each as the character of its code: a line feed is
// CR LF, a unit below 256 is that byte, any other unit is "?".
std::u32string LogCharacters(const std::u16string& units) {
  std::u32string out;
  for (char16_t unit : units) {
    if (unit == 0x0A) {
      out += U"\r\n";
    } else if (unit < 0x100) {
      out += static_cast<char32_t>(unit);
    } else {
      out += U'?';
    }
  }
  return out;
}

// Every string of the document, keys too, in characters up to U+00FF.
void CheckLatin1(const std::u32string& text, const std::string& record) {
  for (char32_t c : text) {
    if (c > 0xFF) {
      Fail("a character beyond U+00FF", record);
    }
  }
}

void CheckStrings(const Value& value, const std::string& record) {
  CheckLatin1(value.text, record);
  for (const Value& item : value.items) {
    CheckStrings(item, record);
  }
  for (const auto& member : value.members) {
    CheckLatin1(member.first, record);
    CheckStrings(member.second, record);
  }
}

const Value& Path(const Value& root, std::initializer_list<const char*> keys,
                  const std::string& record) {
  const Value* at = &root;
  for (const char* key : keys) {
    if (key[0] >= '0' && key[0] <= '9') {
      size_t index = static_cast<size_t>(key[0] - '0');
      if (at->kind != Value::Kind::kArray || index >= at->items.size()) {
        Fail(key, record);
      }
      at = &at->items[index];
    } else {
      at = at->Member(key);
      if (at == nullptr) {
        Fail(key, record);
      }
    }
  }
  return *at;
}

void Expect(const Value& root, std::initializer_list<const char*> keys, const std::u16string& units,
            const std::string& record) {
  const Value& text = Path(root, keys, record);
  if (text.kind != Value::Kind::kString || text.text != LogCharacters(units)) {
    Fail("a text that is not the log's bytes", record);
  }
}

// A record field as a library leaves it: the units, cut at its capacity (no terminator then).
template <size_t N>
std::u16string Fill(char16_t (&field)[N], const std::u16string& units) {
  std::u16string kept = units.substr(0, N);
  std::memset(field, 0, sizeof(field));
  std::memcpy(field, kept.data(), kept.size() * sizeof(char16_t));
  return kept;
}

// The record's folder: <scratch>/velsystem/log, owned by this process and closed to others, as
// the log folder is checked. Removed at exit.
std::string g_scratch;
std::string g_record_path;

void RemoveScratch() {
  unlink(g_record_path.c_str());
  rmdir((g_scratch + "/velsystem/log").c_str());
  rmdir((g_scratch + "/velsystem").c_str());
  rmdir(g_scratch.c_str());
}

const std::u16string& LogPath() {
  static const std::u16string path = [] {
    char scratch[] = "/dev/shm/flintmere-fuzz-record-XXXXXX";
    if (mkdtemp(scratch) == nullptr || chmod(scratch, 0755) != 0 ||
        mkdir((std::string(scratch) + "/velsystem").c_str(), 0755) != 0 ||
        mkdir((std::string(scratch) + "/velsystem/log").c_str(), 0755) != 0) {
      std::perror("scratch folder");
      abort();
    }
    g_scratch = scratch;
    g_record_path = g_scratch + "/velsystem/log/flintmere-run.json";
    atexit(RemoveScratch);
    std::string log = g_scratch + "/velsystem/log/flintmere.log";
    return std::u16string(log.begin(), log.end());
  }();
  return path;
}

std::string ReadRecord() {
  std::string bytes;
  int fd = open(g_record_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return bytes;
  }
  char chunk[65536];
  for (;;) {
    ssize_t got = read(fd, chunk, sizeof(chunk));
    if (got <= 0) {
      break;
    }
    bytes.append(chunk, static_cast<size_t>(got));
  }
  close(fd);
  unlink(g_record_path.c_str());
  return bytes;
}

// The modes that put texts in different places: the report path (-d, -u, -v) and the plan (-n).
const base::RunFlags kModes[] = {0, base::OPT_CHECK_ONLY, base::OPT_DISCOVERY_REPORT,
                                 base::OPT_UPDATE_FROM_REPORT, base::OPT_V};
constexpr size_t kTexts = 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FuzzInput input(data, size);
  base::RunFlags flags = kModes[input.Byte() % (sizeof(kModes) / sizeof(kModes[0]))];
  std::u16string texts[kTexts];
  size_t filled = 0;
  while (!input.empty() && filled < kTexts) {
    char16_t unit = input.Unit();
    if (unit == 0) {
      ++filled;
    } else {
      texts[filled].push_back(unit);
    }
  }

  const std::u16string& log_path = LogPath();
  app::RunRecord record;
  char16_t* argv[3];
  std::u16string arguments[3] = {texts[0], texts[1], texts[2]};
  for (size_t i = 0; i < 3; ++i) {
    argv[i] = &arguments[i][0];
  }
  record.Begin(3, argv);
  record.SetLogPath(log_path.c_str());
  vendor::LibrarySearch search;
  search.outcome = vendor::LibrarySearch::Outcome::kBound;
  search.folder = texts[4];
  search.path = texts[5];
  search.passed_over.push_back({texts[6], false, 2});
  record.SetLibrarySearch(search);
  app::CommandLine parsed;
  parsed.flags = flags;
  parsed.mode = app::SelectMode(flags);
  parsed.report_path = texts[3];
  record.SetCommandLine(parsed);
  record.SetEnumerationFailure(36, texts[7]);
  record.library_outcome()->called = true;
  record.library_outcome()->result = 13;
  record.library_outcome()->text = texts[8];

  static AdapterInfo adapter;
  std::u16string name = Fill(adapter.name, texts[9]);
  std::u16string location = Fill(adapter.location, texts[10]);
  std::u16string slot = Fill(adapter.slot_number, texts[11]);
  std::u16string mac = Fill(adapter.mac_address, texts[12]);
  adapter.firmware_count = 1;
  FirmwareEntry& entry = adapter.firmware[0];
  std::u16string type = Fill(entry.type_name, texts[13]);
  std::u16string file = Fill(entry.file_name, texts[14]);
  entry.installed = {1, 0, 0};
  entry.available = {2, 0, 0};
  auto adapters = std::make_shared<firmware::AdapterList>();
  adapters->Assign(&adapter, 1);
  record.SetAdapters(adapters);
  firmware::UpdateOutcome* update = record.update_outcome();
  update->ran = true;
  update->entries.resize(OEM_MAX_FIRMWARE_ENTRIES);
  update->entries[0] = {firmware::EntryAction::kFlashed, 3, true, 0};
  update->texts.push_back(texts[15]);
  record.WriteAdapters();
  record.Finish(3, app::RunRecord::End::kNormal, nullptr, false);

  std::string bytes = ReadRecord();
  Value root;
  if (!Reader(bytes).Document(&root) || root.kind != Value::Kind::kObject) {
    Fail("not one JSON object", bytes);
  }
  CheckStrings(root, bytes);
  for (size_t i = 0; i < 3; ++i) {
    const char index[] = {static_cast<char>('0' + i), '\0'};
    Expect(root, {"command_line", index}, texts[i], bytes);
  }
  if (flags != 0 && flags != base::OPT_CHECK_ONLY) {
    Expect(root, {"options", "report_path"}, texts[3], bytes);
  }
  Expect(root, {"library", "folder"}, texts[4], bytes);
  Expect(root, {"library", "path"}, texts[5], bytes);
  Expect(root, {"library", "passed_over", "0", "path"}, texts[6], bytes);
  Expect(root, {"enumeration_failure", "text"}, texts[7], bytes);
  Expect(root, {"library_result", "text"}, texts[8], bytes);
  Expect(root, {"adapters", "0", "name"}, name, bytes);
  Expect(root, {"adapters", "0", "location"}, location, bytes);
  Expect(root, {"adapters", "0", "slot"}, slot, bytes);
  Expect(root, {"adapters", "0", "mac"}, mac, bytes);
  Expect(root, {"adapters", "0", "firmware", "0", "type"}, type, bytes);
  Expect(root, {"adapters", "0", "firmware", "0", "file"}, file, bytes);
  Expect(root, {"adapters", "0", "firmware", "0", "text"}, texts[15], bytes);
  // An entry without the name of an image file in the firmware folder is never flashed, so it
  // is in no plan.
  if (flags == base::OPT_CHECK_ONLY && firmware::NamesAnImage(entry)) {
    Expect(root, {"plan", "0", "name"}, name, bytes);
    Expect(root, {"plan", "0", "type"}, type, bytes);
    Expect(root, {"plan", "0", "file"}, file, bytes);
  }

  // A command line refused for two arguments that cannot be combined names both as given.
  app::RunRecord usage;
  usage.Begin(3, argv);
  usage.SetLogPath(log_path.c_str());
  app::CommandLine line;
  line.refusal = app::Refusal::kCannotBeCombined;
  line.refused = 2;
  line.combined_with = 1;
  usage.SetUsage(line);
  usage.Finish(base::INVALID_COMMAND_LINE, app::RunRecord::End::kUsage, nullptr, false);
  bytes = ReadRecord();
  root = Value();
  if (!Reader(bytes).Document(&root) || root.kind != Value::Kind::kObject) {
    Fail("not one JSON object", bytes);
  }
  CheckStrings(root, bytes);
  Expect(root, {"usage", "argument"}, texts[2], bytes);
  Expect(root, {"usage", "combined_with"}, texts[1], bytes);
  return 0;
}
