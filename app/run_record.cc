#include "app/run_record.h"

#include <charconv>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "app/run.h"
#include "base/format.h"
#include "firmware/adapters.h"
#include "firmware/update.h"
#include "firmware/versions.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/run_record_file.h"

namespace app {

namespace {

using json = nlohmann::ordered_json;

RunRecord g_run_record;

// Appends one unit as the log writes it, in UTF-8.
void AppendLogUnit(std::string* out, char16_t unit) {
  if (unit == u'\n') {
    *out += "\r\n";
  } else if (unit < 0x80) {
    *out += static_cast<char>(unit);
  } else if (unit < 0x100) {
    *out += static_cast<char>(0xC0 | (unit >> 6));
    *out += static_cast<char>(0x80 | (unit & 0x3F));
  } else {
    *out += '?';
  }
}

json Text(const std::u16string& text) {
  return json(LogText(text));
}

std::string IsoTime(const platform::LocalTime& t, int offset) {
  char sign = offset < 0 ? '-' : '+';
  int magnitude = offset < 0 ? -offset : offset;
  char text[40];
  std::snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", t.year, t.month,
                t.day, t.hour, t.minute, t.second, sign, magnitude / 60, magnitude % 60);
  return text;
}

json Now() {
  platform::LocalTime now;
  int offset = 0;
  if (!platform::GetLocalTimeAndOffset(&now, &offset)) {
    return json();
  }
  return IsoTime(now, offset);
}

const char* ActionName(firmware::EntryAction action) {
  switch (action) {
    case firmware::EntryAction::kNotReached:
      return "not reached";
    case firmware::EntryAction::kOffered:
      return "offered";
    case firmware::EntryAction::kDeclined:
      return "declined";
    case firmware::EntryAction::kFlashed:
      return "flashed";
    case firmware::EntryAction::kSkipped:
      return "skipped";
  }
  return "not reached";
}

const char* LibraryOutcomeName(vendor::LibrarySearch::Outcome outcome) {
  using Outcome = vendor::LibrarySearch::Outcome;
  switch (outcome) {
    case Outcome::kBound:
      return "bound";
    case Outcome::kNoFolder:
      return "no folder";
    case Outcome::kNoCandidate:
      return "no candidate";
    case Outcome::kNoneQualifies:
      return "none qualifies";
  }
  return "no folder";
}

std::string Dump(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

std::u16string RunRecordPath(const std::u16string& log_path) {
  static const std::u16string kSuffix = u".log";
  if (log_path.size() >= kSuffix.size() &&
      log_path.compare(log_path.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0) {
    return log_path.substr(0, log_path.size() - kSuffix.size()) + u"-run.json";
  }
  return log_path + u"-run.json";
}

const char* ModeName(base::RunFlags flags) {
  if ((flags & base::OPT_SHOW_INVENTORY) != 0) {
    return "inventory";
  }
  if ((flags & base::OPT_DISCOVERY_REPORT) != 0) {
    return "discovery-report";
  }
  if ((flags & base::OPT_UPDATE_FROM_REPORT) != 0) {
    return "update-from-report";
  }
  if ((flags & base::OPT_QL) != 0) {
    return "ql";
  }
  if ((flags & base::OPT_V) != 0) {
    return "v";
  }
  if ((flags & base::OPT_CHECK_ONLY) != 0) {
    return "check";
  }
  return "update";
}

const char* ExitCodeName(base::RunFlags flags, int32_t code) {
  std::string mode = ModeName(flags);
  switch (code) {
    case base::DISCOVERY_REPORT_WRITTEN:
      return mode == "discovery-report" ? "DISCOVERY_REPORT_WRITTEN" : nullptr;
    case base::REPORT_UPDATE_FAILED:
      return mode == "update-from-report" ? "REPORT_UPDATE_FAILED" : nullptr;
    case base::NOTHING_UPDATED:
      return mode == "update" ? "NOTHING_UPDATED" : nullptr;
    case base::CHECK_UPDATE_AVAILABLE:
      return mode == "check" ? "CHECK_UPDATE_AVAILABLE" : nullptr;
    case base::CHECK_ALL_CURRENT:
      return mode == "check" ? "CHECK_ALL_CURRENT" : nullptr;
    case base::CHECK_INSTALLED_NEWER:
      return mode == "check" ? "CHECK_INSTALLED_NEWER" : nullptr;
    case base::VENDOR_NOT_AVAILABLE:
      return "VENDOR_NOT_AVAILABLE";
    case base::NO_MEMORY_FOR_ADAPTERS:
      return "NO_MEMORY_FOR_ADAPTERS";
    case base::UNEXPECTED_ERROR:
      return "UNEXPECTED_ERROR";
    case base::IMAGE_PATH_TOO_LONG:
      return "IMAGE_PATH_TOO_LONG";
    case base::INVALID_COMMAND_LINE:
      return "INVALID_COMMAND_LINE";
    case base::ANOTHER_RUN_IN_PROGRESS:
      return "ANOTHER_RUN_IN_PROGRESS";
    default:
      return nullptr;
  }
}

std::string LogText(const std::u16string& text) {
  std::string utf8;
  utf8.reserve(text.size());
  for (char16_t unit : text) {
    AppendLogUnit(&utf8, unit);
  }
  return utf8;
}

RunRecord* CurrentRunRecord() {
  return &g_run_record;
}

void RunRecord::Begin(int argc, char16_t** argv) {
  for (int i = 0; i < argc; ++i) {
    command_line_.emplace_back(argv[i] != nullptr ? argv[i] : u"");
  }
  start_known_ = platform::GetLocalTimeAndOffset(&start_, &start_offset_);
  process_id_ = platform::CurrentProcessId();
}

void RunRecord::SetLogPath(const char16_t* log_path) {
  path_ = RunRecordPath(log_path);
}

void RunRecord::SetLibrarySearch(const vendor::LibrarySearch& search) {
  have_library_ = true;
  library_search_ = search;
}

void RunRecord::SetCommandLine(base::RunFlags flags, const char16_t* report_path) {
  flags_ = flags;
  report_path_ = report_path != nullptr ? report_path : u"";
}

void RunRecord::SetEnumerationFailure(int32_t code, const std::u16string& text) {
  enumeration_failed_ = true;
  enumeration_code_ = code;
  enumeration_text_ = text;
}

void RunRecord::SetAdapters(int32_t count, const AdapterInfo* adapters) {
  enumerated_ = true;
  count_ = count;
  adapters_ = adapters;
  update_.adapter_done = [this](int32_t index) { WriteAdaptersThrough(index); };
}

bool RunRecord::Open() {
  if (file_ == nullptr && !path_.empty()) {
    unsigned long error = 0;
    file_ = platform::CreateRecordFile(path_.c_str(), &error);
  }
  return file_ != nullptr;
}

void RunRecord::Write(const std::string& bytes, bool flush) {
  buffer_ += bytes;
  if (file_ != nullptr && (flush || buffer_.size() >= kWriteChunk)) {
    platform::WriteRecordFile(file_, buffer_.data(), buffer_.size());
    buffer_.clear();
  }
}

namespace {

// The adapters' JSON is rebuilt in place: one document whose strings keep their buffers from
// one adapter to the next, so that a thousand adapters cost no more allocations than one.
void SetString(json* slot, const char* text) {
  if (!slot->is_string()) {
    *slot = "";
  }
  slot->get_ref<std::string&>().assign(text);
}

template <size_t N>
void SetField(json* slot, const char16_t (&field)[N]) {
  if (!slot->is_string()) {
    *slot = "";
  }
  std::string& out = slot->get_ref<std::string&>();
  out.clear();
  size_t length = 0;
  bool plain = true;  // ASCII without line feeds: one byte per unit
  for (; length < N && field[length] != 0; ++length) {
    plain = plain && field[length] < 0x80 && field[length] != u'\n';
  }
  if (plain) {
    out.resize(length);
    for (size_t i = 0; i < length; ++i) {
      out[i] = static_cast<char>(field[i]);
    }
    return;
  }
  for (size_t i = 0; i < length; ++i) {
    AppendLogUnit(&out, field[i]);
  }
}

void SetVersion(json* slot, const FirmwareVersion& version) {
  // "%u.%u.%u", without the formatter: a thousand adapters have twenty thousand of them.
  char text[40];
  char* end = std::to_chars(text, text + 12, version.major).ptr;
  *end++ = '.';
  end = std::to_chars(end, end + 12, version.minor).ptr;
  *end++ = '.';
  end = std::to_chars(end, end + 12, version.build).ptr;
  *end = 0;
  SetString(slot, text);
}

template <size_t N>
json FieldValue(const char16_t (&field)[N]) {
  json value = "";
  SetField(&value, field);
  return value;
}

json VersionValue(const FirmwareVersion& version) {
  json value = "";
  SetVersion(&value, version);
  return value;
}

json EntryTemplate() {
  json entry(json::value_t::object);
  for (const char* key : {"type", "installed", "available", "file", "image"}) {
    entry[key] = "";
  }
  entry["action"] = nullptr;
  entry["result"] = nullptr;
  entry["text"] = nullptr;
  return entry;
}

json AdapterTemplate() {
  json adapter(json::value_t::object);
  adapter["index"] = 0;
  adapter["name"] = "";
  adapter["location"] = "";
  adapter["pci_ids"] = json::array({"", "", "", ""});
  for (const char* key : {"segment", "bus", "device", "function"}) {
    adapter[key] = 0u;
  }
  adapter["slot"] = "";
  adapter["mac"] = "";
  adapter["supported"] = false;
  adapter["firmware_count"] = 0u;
  adapter["firmware"] = json::array();
  return adapter;
}

}  // namespace

const std::string& RunRecord::TextOf(int32_t index) const {
  if (texts_.size() < update_.texts.size()) {
    for (size_t i = texts_.size(); i < update_.texts.size(); ++i) {
      texts_.push_back(LogText(update_.texts[i]));
    }
  }
  return texts_[static_cast<size_t>(index)];
}

std::string RunRecord::AdapterJson(int32_t index) const {
  static json adapter_doc = AdapterTemplate();
  static const json entry_template = EntryTemplate();
  const AdapterInfo& adapter = adapters_[index];
  json& doc = adapter_doc;
  doc["index"] = index;
  SetField(&doc["name"], adapter.name);
  SetField(&doc["location"], adapter.location);
  for (size_t k = 0; k < 4; ++k) {
    char text[16];
    std::snprintf(text, sizeof(text), "%04x", static_cast<unsigned>(adapter.pci_id[k]));
    SetString(&doc["pci_ids"][k], text);
  }
  doc["segment"] = adapter.segment;
  doc["bus"] = adapter.bus;
  doc["device"] = adapter.device;
  doc["function"] = adapter.function;
  SetField(&doc["slot"], adapter.slot_number);
  SetField(&doc["mac"], adapter.mac_address);
  doc["supported"] = (adapter.flags & OEM_ADAPTER_FLAG_NOT_SUPPORTED) == 0;
  doc["firmware_count"] = adapter.firmware_count;

  bool update = update_.ran && !update_.entries.empty();
  json::array_t& firmware = doc["firmware"].get_ref<json::array_t&>();
  firmware.resize(firmware::UsableEntries(adapter), entry_template);
  for (uint32_t j = 0; j < firmware.size(); ++j) {
    const FirmwareEntry& entry = adapter.firmware[j];
    // The members in the template's order, reached by place rather than by name.
    json::object_t& members = firmware[j].get_ref<json::object_t&>();
    auto item = members.begin();
    SetField(&item[0].second, entry.type_name);
    SetVersion(&item[1].second, entry.installed);
    SetVersion(&item[2].second, entry.available);
    SetField(&item[3].second, entry.file_name);
    SetString(&item[4].second, firmware::IsAvailableNewer(entry)   ? "newer"
                               : firmware::IsInstalledNewer(entry) ? "older"
                                                                   : "equal");
    json& action = item[5].second;
    json& result = item[6].second;
    json& text = item[7].second;
    // Each slot keeps its string from the adapter before when it can.
    const firmware::EntryOutcome* outcome =
        update ? &update_.entries[static_cast<size_t>(index) * firmware::MAX_FIRMWARE_ENTRIES + j]
               : nullptr;
    if (outcome == nullptr) {
      action = nullptr;
    } else {
      SetString(&action, ActionName(outcome->action));
    }
    bool returned = outcome != nullptr && outcome->action == firmware::EntryAction::kFlashed &&
                    outcome->text >= 0;
    if (returned || (outcome != nullptr && outcome->action == firmware::EntryAction::kSkipped &&
                     outcome->result != 0)) {
      result = outcome->result;
    } else {
      result = nullptr;
    }
    if (returned) {
      SetString(&text, TextOf(outcome->text).c_str());
    } else {
      text = nullptr;
    }
  }
  return Dump(doc);
}

void RunRecord::WriteAdaptersThrough(int32_t last) {
  if (adapters_ == nullptr || adapters_written_ || broken_) {
    return;
  }
  // An exception here (memory) must never reach the run: the record is given up instead.
  try {
    if (!head_written_) {
      if (!Open()) {
        return;
      }
      Write("{\"adapters\":[");
      head_written_ = true;
    }
    // One adapter at a time, while its records are fresh in the cache, so that the record
    // never needs memory for all of them at once.
    for (; streamed_ <= last && streamed_ < count_; ++streamed_) {
      if (streamed_ > 0) {
        Write(",");
      }
      Write(AdapterJson(streamed_));
    }
  } catch (...) {
    broken_ = true;
  }
}

void RunRecord::WriteAdapters() {
  if (adapters_written_) {
    return;
  }
  if (adapters_ != nullptr) {
    WriteAdaptersThrough(count_ - 1);
  } else if (Open()) {
    Write("{\"adapters\":null");
    head_written_ = true;
  }
  if (!head_written_ || broken_) {
    adapters_written_ = true;
    adapters_ = nullptr;
    return;
  }
  if (adapters_ != nullptr) {
    Write("]");
  }
  try {
    json plan = nullptr;
    if (adapters_ != nullptr && std::string(ModeName(flags_)) == "check") {
      plan = json::array();
      for (int32_t i = 0; i < count_; ++i) {
        const AdapterInfo& adapter = adapters_[i];
        for (uint32_t j = 0; j < firmware::UsableEntries(adapter); ++j) {
          const FirmwareEntry& entry = adapter.firmware[j];
          if (firmware::DefaultsToYes(flags_, entry)) {
            plan.push_back({{"adapter", i},
                            {"name", FieldValue(adapter.name)},
                            {"type", FieldValue(entry.type_name)},
                            {"from", VersionValue(entry.installed)},
                            {"to", VersionValue(entry.available)},
                            {"file", FieldValue(entry.file_name)}});
          }
        }
      }
    }
    Write(",\"plan\":" + Dump(plan) + ",");
  } catch (...) {
    broken_ = true;
  }
  adapters_written_ = true;
  adapters_ = nullptr;
}

void RunRecord::Finish(int32_t code, End end, const char* fault_text, bool interrupted) {
  if (finished_) {
    return;
  }
  finished_ = true;
  // A fault inside a mode comes before the adapters were written: they are still there.
  WriteAdapters();
  if (file_ == nullptr) {
    return;
  }
  if (broken_) {
    platform::DiscardRecordFile(file_);
    file_ = nullptr;
    return;
  }
  try {
    WriteTail(code, end, fault_text, interrupted);
  } catch (...) {
    platform::DiscardRecordFile(file_);
    file_ = nullptr;
    return;
  }
  platform::CommitRecordFile(file_);
  file_ = nullptr;
}

void RunRecord::WriteTail(int32_t code, End end, const char* fault_text, bool interrupted) {
  json command_line = json::array();
  for (const std::u16string& argument : command_line_) {
    command_line.push_back(Text(argument));
  }
  json library = {{"outcome", nullptr},
                  {"path", nullptr},
                  {"folder", nullptr},
                  {"passed_over", json::array()},
                  {"start_up_failed", start_up_failed_}};
  if (have_library_) {
    library["outcome"] = LibraryOutcomeName(library_search_.outcome);
    if (library_search_.outcome == vendor::LibrarySearch::Outcome::kBound) {
      library["path"] = Text(library_search_.path);
    }
    library["folder"] = Text(library_search_.folder);
    for (const vendor::PassedOver& candidate : library_search_.passed_over) {
      library["passed_over"].push_back({{"path", Text(candidate.path)},
                                        {"loaded", candidate.loaded},
                                        {"error", candidate.error}});
    }
  }
  json options = json::object();
  static const struct {
    const char* name;
    base::RunFlags bit;
  } kOptions[] = {{"-c", base::OPT_SHOW_INVENTORY},
                  {"-d", base::OPT_DISCOVERY_REPORT},
                  {"-e", base::OPT_REWRITE},
                  {"-f", base::OPT_FORCE},
                  {"-g", base::OPT_DOWNGRADE},
                  {"-n", base::OPT_CHECK_ONLY},
                  {"-ql", base::OPT_QL},
                  {"-s", base::OPT_SILENT},
                  {"-u", base::OPT_UPDATE_FROM_REPORT},
                  {"-v", base::OPT_V},
                  {"-y", base::OPT_ASSUME_DEFAULTS},
                  {"-debug", base::OPT_DEBUG}};
  for (const auto& option : kOptions) {
    options[option.name] = (flags_ & option.bit) != 0;
  }
  bool reported =
      (flags_ & (base::OPT_DISCOVERY_REPORT | base::OPT_UPDATE_FROM_REPORT | base::OPT_V)) != 0;
  options["report_path"] = reported ? Text(report_path_) : json();
  std::string mode = ModeName(flags_);
  json totals = nullptr;
  if (update_.ran) {
    totals = {{"adapters_updated", update_.adapters_updated},
              {"last_failure", update_.last_failure}};
  }
  json library_result = nullptr;
  if (library_.called) {
    library_result = {{"result", library_.result}, {"text", Text(library_.text)}};
  }
  json enumeration = nullptr;
  if (enumeration_failed_) {
    enumeration = {{"result", enumeration_code_}, {"text", Text(enumeration_text_)}};
  }
  const char* name = ExitCodeName(flags_, code);
  json tail = {
      {"schema_version", kRunRecordSchemaVersion},
      {"product", LogText(kProductName)},
      {"version", LogText(kProductVersion)},
      {"command_line", std::move(command_line)},
      {"mode", mode},
      {"options", std::move(options)},
      {"started", start_known_ ? json(IsoTime(start_, start_offset_)) : json()},
      {"ended", Now()},
      {"process_id", process_id_},
      {"exit_code", code},
      {"exit_name", name != nullptr ? json(name) : json()},
      {"library", std::move(library)},
      {"enumeration_failure", std::move(enumeration)},
      {"library_result", std::move(library_result)},
      {"totals", std::move(totals)},
      {"interrupted", interrupted},
      {"end", end == End::kFault ? "fault" : "trailer"},
      {"fault_text", fault_text != nullptr ? json(LogText(base::Widen(fault_text))) : json()}};
  std::string text = Dump(tail);
  // The head already opened the object: the tail's members follow without its braces.
  Write(text.substr(1, text.size() - 2) + "}\n", true);
}

}  // namespace app
