// The run record's JSON text: the adapters member by member straight into the output, the rest
// through nlohmann's serializer.
#include "app/run_record.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/run.h"
#include "base/format.h"
#include "base/run_flags.h"
#include "firmware/adapters.h"
#include "firmware/update.h"
#include "firmware/versions.h"
#include "platform/local_time.h"

namespace app {

namespace {

using json = nlohmann::ordered_json;

// Appends one unit as the log writes it, that byte as a character, in UTF-8.
void AppendLogUnit(std::string* out, char16_t unit) {
  // A carriage return already in the text is not looked at, so a line feed after one gives two: CR
  // LF in the text comes out as CR CR LF, as it does in the log.
  if (unit == u'\n') {
    *out += "\r\n";
    return;
  }
  // The log's byte is at most 0xFF, so two UTF-8 bytes are enough. The byte 0xE9 gives 0xC0 | 3 =
  // 0xC3 and then 0x80 | 0x29 = 0xA9.
  const unsigned char byte = base::OutputByte(unit);
  if (byte < 0x80) {
    *out += static_cast<char>(byte);
  } else {
    *out += static_cast<char>(0xC0 | (byte >> 6));
    *out += static_cast<char>(0x80 | (byte & 0x3F));
  }
}

json Text(const std::u16string& text) {
  return json(LogText(text));
}

// The offset is in minutes. The sign is taken off first because division and remainder would each
// carry it, and an offset of less than an hour would lose it in its zero hours: -330 gives
// "-05:30", -30 gives "-00:30" and 0 gives "+00:00".
std::string IsoTime(const platform::LocalTime& t, int offset) {
  char sign = offset < 0 ? '-' : '+';
  int magnitude = offset < 0 ? -offset : offset;
  char text[40];
  std::snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", t.year, t.month,
                t.day, t.hour, t.minute, t.second, sign, magnitude / 60, magnitude % 60);
  return text;
}

// A clock that cannot be read gives a JSON null, so the record never shows a made-up time.
json Now() {
  platform::LocalTime now;
  int offset = 0;
  if (!platform::GetLocalTimeAndOffset(&now, &offset)) {
    return json();
  }
  return IsoTime(now, offset);
}

// These words are values in a file that automation reads, so rewording one changes the format. The
// return after the switch takes a value outside the enumerators.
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

// Units are converted one by one, so the two halves of a surrogate pair become two '?'. The
// reserve covers one byte per unit, and the string grows when line feeds or bytes from 0x80 up
// need two.
std::string LogText(const std::u16string& text) {
  std::string utf8;
  utf8.reserve(text.size());
  for (char16_t unit : text) {
    AppendLogUnit(&utf8, unit);
  }
  return utf8;
}

namespace {

// The adapters are most of the record (3 MB for a thousand of twenty entries each), so they are
// appended straight to the output, member by member, as nlohmann's serializer would write them
// from a document: no document per adapter, no string per member. A text that needs escaping
// goes through the serializer itself.
class AdapterWriter {
 public:
  // The writer only borrows the output string. Callers append braces, brackets and array commas to
  // the same string between calls, so nothing may be held back here from one call to the next.
  explicit AdapterWriter(std::string* out) : out_(out) {}

  // `"key":`, with the comma before it unless it opens its object.
  template <size_t N>
  AdapterWriter& Key(const char (&key)[N], bool first = false) {
    // N counts the key's terminating zero, so the N - 1 characters of the key with a comma, two
    // quotes and a colon need N + 3 bytes: "mac" has N = 4 and fills all 7. The key is copied
    // without escaping, so it must be a literal that needs none.
    char text[N + 3];
    char* end = text;
    if (!first) {
      *end++ = ',';
    }
    *end++ = '"';
    end = std::copy(key, key + N - 1, end);
    *end++ = '"';
    *end++ = ':';
    out_->append(text, static_cast<size_t>(end - text));
    return *this;
  }

  void String(const char* text, size_t length) {
    // The whole text is checked before anything is appended, so that Escaped can still write it
    // from the start.
    for (size_t i = 0; i < length; ++i) {
      unsigned char c = static_cast<unsigned char>(text[i]);
      if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') {
        Escaped(text, length);
        return;
      }
    }
    Quoted(text, length);
  }
  void String(const char* text) { String(text, std::char_traits<char>::length(text)); }
  void String(const std::string& text) { String(text.data(), text.size()); }

  // A record field: its units up to the first zero, as the log shows them.
  template <size_t N>
  void Field(const char16_t (&field)[N]) {
    // Printable ASCII, with nothing to escape, is one byte per unit: most fields are.
    char text[N + 2];
    // The field is gathered here, with room for both quotes, and reaches the output only once all
    // of it has passed. A unit that needs escaping halfway through leaves nothing to undo.
    text[0] = '"';
    size_t length = 0;
    // The length is tested before the unit is read: a field filled to its last unit has no
    // terminating zero.
    for (; length < N && field[length] != 0; ++length) {
      // The cast back to 16 bits in the test below makes low units wrap: 0x0A - 0x20 becomes
      // 0xFFEA, which is above 0x5E, while 0x7E gives exactly 0x5E and passes. Without it the
      // difference would be a negative int and control characters would get through.
      char16_t unit = field[length];
      // Below 0x20 or above 0x7E, in one comparison.
      if (static_cast<char16_t>(unit - 0x20) > 0x5E || unit == u'"' || unit == u'\\') {
        // The field is read again from its first unit, as the log's bytes this time. The scratch
        // string is shared by the fields of one writer, so it has to be emptied first.
        scratch_.clear();
        for (size_t i = 0; i < N && field[i] != 0; ++i) {
          AppendLogUnit(&scratch_, field[i]);
        }
        Escaped(scratch_.data(), scratch_.size());
        return;
      }
      text[length + 1] = static_cast<char>(unit);
    }
    text[length + 1] = '"';
    out_->append(text, length + 2);
  }

  // "%u.%u.%u", without the formatter: a thousand adapters have forty thousand of them.
  void Version(const FirmwareVersion& version) {
    // Each number gets at most 12 characters, so three of them and two dots take no more than 38
    // of the 40.
    char text[40];
    char* end = std::to_chars(text, text + 12, version.major).ptr;
    *end++ = '.';
    end = std::to_chars(end, end + 12, version.minor).ptr;
    *end++ = '.';
    end = std::to_chars(end, end + 12, version.build).ptr;
    Quoted(text, static_cast<size_t>(end - text));
  }

  // "%04x"
  void Hex4(uint32_t value) {
    char digits[8];
    size_t length =
        static_cast<size_t>(std::to_chars(digits, digits + sizeof(digits), value, 16).ptr - digits);
    *out_ += '"';
    // Zeros only fill up to four digits and nothing is cut: 0x15 gives "0015", 0x12345 gives
    // "12345".
    if (length < 4) {
      out_->append(4 - length, '0');
    }
    out_->append(digits, length);
    *out_ += '"';
  }

  template <typename Integer>
  void Number(Integer value) {
    // The longest 64-bit integer takes 20 characters, sign included. An 8-bit value is written as
    // a number too, not as a character.
    char text[24];
    out_->append(text, std::to_chars(text, text + sizeof(text), value).ptr);
  }
  void Bool(bool value) { *out_ += value ? "true" : "false"; }
  void Null() { *out_ += "null"; }

 private:
  // Text with nothing to escape, between quotes.
  void Quoted(const char* text, size_t length) {
    out_->reserve(out_->size() + length + 2);
    *out_ += '"';
    out_->append(text, length);
    *out_ += '"';
  }
  // The serializer puts the quotes round the text itself, so this does not go through Quoted.
  void Escaped(const char* text, size_t length) { *out_ += Dump(json(std::string(text, length))); }

  std::string* out_;
  std::string scratch_;
};

const char* ImageName(firmware::ImageClass image) {
  switch (image) {
    case firmware::ImageClass::kNewer:
      return "newer";
    case firmware::ImageClass::kOlder:
      return "older";
    case firmware::ImageClass::kEqual:
      break;
  }
  return "equal";
}

}  // namespace

// Converts only the texts added since the last call: with two converted and five in the update's
// list, it converts the third to the fifth. This relies on the list only growing and on a text
// staying as it was once converted. The reference holds until a later call makes the vector grow,
// and the index must not be negative, which AppendAdapter checks.
const std::string& RunRecord::TextOf(int32_t index) const {
  for (size_t i = texts_.size(); i < update_.texts.size(); ++i) {
    texts_.push_back(LogText(update_.texts[i]));
  }
  return texts_[static_cast<size_t>(index)];
}

// Writes one complete object. The comma between adapters comes from WriteAdaptersThrough, which
// also makes sure that the list is still held and the index is within it. An exception can leave
// half an object in the buffer, which is why that caller then gives up the whole record.
void RunRecord::AppendAdapter(int32_t index, std::string* out) const {
  const AdapterInfo& adapter = adapters_->begin()[index];
  AdapterWriter w(out);
  *out += '{';
  w.Key("index", true).Number(index);
  w.Key("name").Field(adapter.name);
  w.Key("location").Field(adapter.location);
  w.Key("pci_ids");
  for (size_t k = 0; k < 4; ++k) {
    *out += k == 0 ? '[' : ',';
    w.Hex4(adapter.pci_id[k]);
  }
  *out += ']';
  w.Key("segment").Number(adapter.segment);
  w.Key("bus").Number(adapter.bus);
  w.Key("device").Number(adapter.device);
  w.Key("function").Number(adapter.function);
  w.Key("slot").Field(adapter.slot_number);
  w.Key("mac").Field(adapter.mac_address);
  w.Key("supported").Bool((adapter.flags & OEM_ADAPTER_FLAG_NOT_SUPPORTED) == 0);
  // This is the adapter's own count, while the array below has as many entries as UsableEntries
  // allows, so a reader should not take one for the length of the other.
  w.Key("firmware_count").Number(adapter.firmware_count);
  w.Key("firmware");
  *out += '[';
  // Without an update, or with no outcomes kept for it, At is not called and the action, result
  // and text of each entry are null.
  bool update = update_.ran && !update_.entries.empty();
  uint32_t usable = firmware::UsableEntries(adapter);
  for (uint32_t j = 0; j < usable; ++j) {
    const FirmwareEntry& entry = adapter.firmware[j];
    if (j > 0) {
      *out += ',';
    }
    *out += '{';
    w.Key("type", true).Field(entry.type_name);
    w.Key("installed").Version(entry.installed);
    w.Key("available").Version(entry.available);
    w.Key("file").Field(entry.file_name);
    w.Key("image").String(ImageName(firmware::Classify(entry)));
    const firmware::EntryOutcome* outcome = update ? &update_.At(index, j) : nullptr;
    w.Key("action");
    if (outcome == nullptr) {
      w.Null();
    } else {
      w.String(ActionName(outcome->action));
    }
    // A flash that returned shows its result even when it is 0, while a skipped entry shows one
    // only when it is not 0. A flash that was entered but did not return has the action "flashed"
    // and a null result, so it cannot be mistaken for a success.
    bool returned = outcome != nullptr && outcome->action == firmware::EntryAction::kFlashed &&
                    outcome->returned;
    w.Key("result");
    if (returned || (outcome != nullptr && outcome->action == firmware::EntryAction::kSkipped &&
                     outcome->result != 0)) {
      w.Number(outcome->result);
    } else {
      w.Null();
    }
    w.Key("text");
    // Only a flash that returned can have a text, and a negative index means there is none. A
    // skipped entry has a null here even when it has a result.
    if (returned && outcome->text >= 0) {
      w.String(TextOf(outcome->text));
    } else {
      w.Null();
    }
    *out += '}';
  }
  *out += "]}";
}

void RunRecord::AppendPlan(std::string* out) const {
  // The version check's own plan, or the same function's when a fault came before the check
  // made one.
  std::vector<firmware::EntryIndex> made;
  // The vector is declared outside this block because the reference below may refer to it for the
  // rest of the function. The adapters must still be held here, so WriteAdapters calls this before
  // it lets go of them.
  if (!check_.planned) {
    made = firmware::PlanUpdate(flags_, *adapters_);
  }
  const std::vector<firmware::EntryIndex>& plan = check_.planned ? check_.plan : made;
  AdapterWriter w(out);
  *out += '[';
  // The loop goes by reference so that an element's address can be compared with the first one's
  // to leave out its comma. An empty plan never enters the loop and gives "[]".
  for (const firmware::EntryIndex& place : plan) {
    const AdapterInfo& adapter = adapters_->begin()[place.adapter];
    const FirmwareEntry& entry = adapter.firmware[place.entry];
    *out += &place == &plan.front() ? "{" : ",{";
    // The same index that AppendAdapter writes as "index", so a reader can find the adapter's full
    // entry by it.
    w.Key("adapter", true).Number(place.adapter);
    w.Key("name").Field(adapter.name);
    w.Key("type").Field(entry.type_name);
    w.Key("from").Version(entry.installed);
    w.Key("to").Version(entry.available);
    w.Key("file").Field(entry.file_name);
    *out += '}';
  }
  *out += ']';
}

// Builds the end of the record from what the run handed over before Finish. A part that did not
// take place stays null, so the record has the same top-level members however far the run got.
std::string RunRecord::Tail(int32_t code, End end, const char* fault_text, bool interrupted) const {
  json command_line = json::array();
  for (const std::u16string& argument : command_line_) {
    command_line.push_back(Text(argument));
  }
  // A null outcome means that no search result was handed over, which differs from a search that
  // found nothing.
  json library = {{"outcome", nullptr},
                  {"path", nullptr},
                  {"folder", nullptr},
                  {"passed_over", json::array()},
                  {"start_up_failed", start_up_failed_}};
  if (have_library_) {
    library["outcome"] = LibraryOutcomeName(library_search_.outcome);
    // The path is given only for a library that was bound; the folder and the candidates passed
    // over are given for any outcome.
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
  // The option table drives this, so a new option appears in the record by itself unless it is
  // marked as a long form.
  for (const base::Option& option : base::kOptions) {
    if (!option.long_form) {
      options[LogText(option.name)] = (flags_ & option.bit) != 0;
    }
  }
  bool reported =
      (flags_ & (base::OPT_DISCOVERY_REPORT | base::OPT_UPDATE_FROM_REPORT | base::OPT_V)) != 0;
  options["report_path"] = reported ? Text(report_path_) : json();
  json usage = nullptr;
  if (usage_) {
    // Index 0 is the program's own name and stands for no argument, so it gives null, as does an
    // index past the end. With three arguments held, 2 gives the last and 3 gives null.
    auto argument = [this](int index) {
      return index > 0 && static_cast<size_t>(index) < command_line_.size()
                 ? Text(command_line_[static_cast<size_t>(index)])
                 : json();
    };
    // The name may be null and is tested before use, since a JSON string cannot be built from a
    // null pointer.
    const char* reason = RefusalName(refusal_);
    usage = {{"reason", reason != nullptr ? json(reason) : json()},
             {"argument", argument(refused_)},
             {"position", refused_ > 0 ? json(refused_) : json()},
             {"combined_with",
              refusal_ == Refusal::kCannotBeCombined ? argument(combined_with_) : json()}};
  }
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
  json run_lock = nullptr;
  if (run_lock_tried_) {
    // The error number is written only when the try itself failed; otherwise it is null, whatever
    // number was stored.
    bool failed = !run_lock_taken_ && !run_lock_held_;
    run_lock = {{"taken", run_lock_taken_},
                {"held_by_another_run", run_lock_held_},
                {"error", failed ? json(run_lock_error_) : json()}};
  }
  // A vendor's code can equal one of the tool's, and naming it would then give the wrong reason.
  // The number is still written as "exit_code".
  const char* name = CodeIsVendors(code) ? nullptr : ExitCodeName(mode_, code);
  // The ordered type keeps the members in the order given here. The values moved in must not be
  // read afterwards.
  json tail = {
      {"schema_version", kRunRecordSchemaVersion},
      {"product", LogText(kProductName)},
      {"version", LogText(kProductVersion)},
      {"command_line", std::move(command_line)},
      // A fault before the command line was read (in oem_initialize) ran no mode at all.
      {"mode", usage_ || !command_line_read_ ? json() : json(ModeName(mode_))},
      {"options", std::move(options)},
      {"usage", std::move(usage)},
      {"started", start_known_ ? json(IsoTime(start_, start_offset_)) : json()},
      {"ended", Now()},
      {"process_id", process_id_},
      {"exit_code", code},
      {"exit_name", name != nullptr ? json(name) : json()},
      {"library", std::move(library)},
      {"enumeration_failure", std::move(enumeration)},
      {"run_lock", std::move(run_lock)},
      {"library_result", std::move(library_result)},
      {"totals", std::move(totals)},
      {"interrupted", interrupted},
      {"end", end == End::kFault   ? "fault"
              : end == End::kUsage ? "usage"
                                   : "trailer"},
      {"fault_text", fault_text != nullptr ? json(LogText(base::Widen(fault_text))) : json()}};
  // Cutting the first and last character turns {"a":1} into "a":1. The comma before the first
  // member was already written by WriteAdapters after the plan, and the brace added here closes
  // the object that the head opened.
  std::string text = Dump(tail);
  // The head already opened the object: the tail's members follow without its braces.
  return text.substr(1, text.size() - 2) + "}\n";
}

}  // namespace app
