#include "firmware/update.h"

#include "base/file_locations.h"
#include "base/result_codes.h"
#include "firmware/interruption.h"
#include "firmware/versions.h"
#include "vendor_library/vendor_text.h"

namespace firmware {

using base::Field;

bool DefaultsToYes(base::RunFlags flags, const FirmwareEntry& entry) {
  return IsAvailableNewer(entry) || (flags & base::OPT_FORCE) != 0;
}

std::vector<EntryIndex> PlanUpdate(base::RunFlags flags, const AdapterList& adapters) {
  std::vector<EntryIndex> plan;
  for (int32_t i = 0; i < adapters.count(); ++i) {
    const AdapterInfo& adapter = adapters.begin()[i];
    for (uint32_t j = 0; j < UsableEntries(adapter); ++j) {
      if (NamesAnImage(adapter.firmware[j]) && DefaultsToYes(flags, adapter.firmware[j])) {
        plan.push_back(EntryIndex{i, j});
      }
    }
  }
  return plan;
}

UpdateAnswer AskUpdate(ui::UserInterface* ui, base::RunFlags flags, const FirmwareEntry& entry,
                       ByteSource input) {
  bool yes = DefaultsToYes(flags, entry);
  UpdateAnswer default_answer = yes ? ANSWER_YES : ANSWER_NO;
  if ((flags & base::OPT_SILENT) != 0) {
    return default_answer;
  }
  ui::PrintBoth(ui,
                u"\tUpdate firmware %s from version %s to %s? "
                u"[y]es/[n]o/[q]uit/[c]ontinue (%s) ",
                Field(entry.type_name), VersionText(entry.installed).c_str(),
                VersionText(entry.available).c_str(), yes ? u"y" : u"n");
  // An interrupt while the answer is awaited is a quit answer; the read returns at once.
  if (platform::InterruptRequested()) {
    return ANSWER_QUIT;
  }
  char line[kAnswerBufferBytes];
  size_t length = ReadAnswerLine(input, line);
  if (platform::InterruptRequested()) {
    return ANSWER_QUIT;
  }
  if (length == 0) {
    return ANSWER_NO;
  }
  return InterpretAnswer(std::string_view(line, length), default_answer);
}

namespace {

// Keeps the library's text as the formatter would print it, unless it is the last one kept.
void KeepText(std::vector<std::u16string>* texts, const base::FormatArg& text) {
  std::u16string_view shown = base::ShownText(text);
  if (texts->empty() || texts->back() != shown) {
    texts->emplace_back(shown);
  }
}

// Where the record keeps what became of each entry; null when nobody keeps one.
struct EntryOutcomes {
  UpdateOutcome* outcome;
  int32_t adapter;

  EntryOutcome* At(uint32_t entry) const {
    return outcome == nullptr ? nullptr : &outcome->At(adapter, entry);
  }
  void Mark(uint32_t entry, EntryAction action) const {
    if (EntryOutcome* e = At(entry)) {
      e->action = action;
    }
  }
  std::vector<std::u16string>* texts() const {
    return outcome != nullptr ? &outcome->texts : nullptr;
  }
};

// What the loop has done so far, and the code it ends with.
struct Tally {
  int32_t updated = 0;
  int32_t last_failure = 0;
  bool last_failure_is_vendors = false;
  bool adapter_updated = false;  // a flash of the adapter in progress succeeded

  void TakeFlash(int32_t result) {
    if (result != 0) {
      last_failure = result;
      last_failure_is_vendors = true;
    } else {
      adapter_updated = true;
    }
  }
  // The tool refused to flash an entry, with `code`.
  void TakeRefusal(int32_t code) {
    last_failure = code;
    last_failure_is_vendors = false;
  }

  // A recorded failure is still a failure, and a flash that succeeded on the adapter in
  // progress still counts.
  int32_t Code() const {
    if (last_failure != 0) {
      return last_failure;
    }
    return (updated > 0 || adapter_updated) ? 0 : base::NOTHING_UPDATED;
  }
};

// The record's totals, kept true as each flash returns: a fault in the library's next call ends
// the run without the loop's end.
void Count(const Tally& tally, UpdateOutcome* outcome) {
  if (outcome != nullptr) {
    outcome->adapters_updated = tally.updated + (tally.adapter_updated ? 1 : 0);
    outcome->last_failure = tally.last_failure;
    outcome->last_failure_is_vendors = tally.last_failure_is_vendors;
  }
}

// One entry answered yes: flashed, or refused when its image path does not fit; the outcome goes
// into the tally.
void FlashEntry(ui::UserInterface* ui, vendor::Binding* binding, base::RunFlags flags,
                const AdapterInfo& adapter, const FirmwareEntry& entry,
                const char16_t* firmware_directory, const EntryOutcomes& outcomes, uint32_t j,
                Tally* tally) {
  EntryOutcome* outcome = outcomes.At(j);
  char16_t image_path[base::kLineChars];
  if (!base::FormatLine(image_path, base::JoinPathFormat(), firmware_directory,
                        Field(entry.file_name))) {
    // A path cut short would name another file: such an entry is never flashed.
    ui::PrintBoth(ui, u"Not updating %s: the path of image file %s is longer than %d characters.\n",
                  Field(adapter.name), Field(entry.file_name),
                  static_cast<int>(base::kLineChars - 1));
    if (outcome != nullptr) {
      outcome->action = EntryAction::kSkipped;
      outcome->result = base::IMAGE_PATH_TOO_LONG;
    }
    tally->TakeRefusal(base::IMAGE_PATH_TOO_LONG);
    Count(*tally, outcomes.outcome);
    return;
  }
  ui::PrintLog(ui, u"\tFlash file name: %s\n", static_cast<const char16_t*>(image_path));
  ui::PrintBoth(ui, u"Updating %s...please wait.\n", Field(adapter.name));
  if (outcome != nullptr) {
    outcome->action = EntryAction::kFlashed;  // begun: a fault in the flash leaves it so
  }
  int32_t result = WhileWritingFirmware([&] {
    return binding->DoFullFlashPci(image_path, (flags & base::OPT_FORCE) != 0, adapter.segment,
                                   adapter.bus, adapter.device, adapter.function);
  });
  // Counted before the library is asked for its text: a fault there finds this flash done.
  tally->TakeFlash(result);
  Count(*tally, outcomes.outcome);
  if (outcome == nullptr) {
    ui::PrintBoth(ui, u"Update complete.  Flash result: %d\n%s\n", result,
                  vendor::TextForCode(binding, result));
    return;
  }
  outcome->result = result;
  outcome->returned = true;
  // Read once, while the library keeps the text valid, and printed from the copy.
  std::vector<std::u16string>* texts = outcomes.texts();
  KeepText(texts, vendor::TextForCode(binding, result));
  outcome->text = static_cast<int32_t>(texts->size() - 1);
  ui::PrintBoth(ui, u"Update complete.  Flash result: %d\n%s\n", result, texts->back());
}

// An entry without the name of an image file in the firmware folder, told in the log.
void LogNotOffered(ui::UserInterface* ui, const AdapterInfo& adapter, const FirmwareEntry& entry) {
  if (entry.file_name[0] == 0) {
    ui::PrintLog(ui, u"\tNot offering firmware %s of %s: the library names no image file for it.\n",
                 Field(entry.type_name), Field(adapter.name));
    return;
  }
  ui::PrintLog(ui,
               u"\tNot offering firmware %s of %s: its image file name \"%s\" is not the name of"
               u" a file in the firmware folder.\n",
               Field(entry.type_name), Field(adapter.name), Field(entry.file_name));
}

// The entries of one adapter, asked and flashed in order. False when the loop is to stop: a quit
// answer, or an interrupt after a flash.
bool UpdateAdapter(ui::UserInterface* ui, vendor::Binding* binding, base::RunFlags flags,
                   const AdapterInfo& adapter, const char16_t* firmware_directory, ByteSource input,
                   const EntryOutcomes& outcomes, Tally* tally) {
  for (uint32_t j = 0; j < UsableEntries(adapter); ++j) {
    const FirmwareEntry& entry = adapter.firmware[j];
    if (!NamesAnImage(entry)) {
      LogNotOffered(ui, adapter, entry);
      outcomes.Mark(j, EntryAction::kSkipped);
      continue;
    }
    UpdateAnswer answer = AskUpdate(ui, flags, entry, input);
    if (answer == ANSWER_NO) {
      outcomes.Mark(j, EntryAction::kDeclined);
      continue;
    }
    if (answer == ANSWER_CONTINUE) {
      for (uint32_t k = j; k < UsableEntries(adapter); ++k) {
        outcomes.Mark(k, EntryAction::kSkipped);
      }
      break;
    }
    if (answer == ANSWER_QUIT) {
      outcomes.Mark(j, EntryAction::kOffered);
      Interrupted(ui);  // a quit that an interrupt gave is reported as such
      return false;
    }
    FlashEntry(ui, binding, flags, adapter, entry, firmware_directory, outcomes, j, tally);
    if (Interrupted(ui)) {
      return false;
    }
  }
  return true;
}

// What the loop ends with, told to the record too.
int32_t Finish(const Tally& tally, UpdateOutcome* outcome) {
  Count(tally, outcome);
  return tally.Code();
}

}  // namespace

int32_t UpdateAdapters(ui::UserInterface* ui, vendor::Binding* binding, base::RunFlags flags,
                       const AdapterList& adapters, const char16_t* firmware_directory,
                       ByteSource input, UpdateOutcome* outcome) {
  if (outcome != nullptr) {
    outcome->ran = true;
    outcome->entries.assign(static_cast<size_t>(adapters.count()) * MAX_FIRMWARE_ENTRIES,
                            EntryOutcome());
  }
  Tally tally;
  for (int32_t i = 0; i < adapters.count(); ++i) {
    const AdapterInfo& adapter = adapters.begin()[i];
    // An interrupt that came while nothing was written acts before the next adapter; nothing
    // more is written.
    if (Interrupted(ui)) {
      return Finish(tally, outcome);
    }
    if ((flags & base::OPT_SILENT) == 0) {
      ui::PrintBoth(ui, u"\nExamining NIC %s at %s (MAC address %s)\n", Field(adapter.name),
                    Field(adapter.location), Field(adapter.mac_address));
    }
    tally.adapter_updated = false;
    if (!UpdateAdapter(ui, binding, flags, adapter, firmware_directory, input,
                       EntryOutcomes{outcome, i}, &tally)) {
      return Finish(tally, outcome);
    }
    if (tally.adapter_updated) {
      ++tally.updated;
      tally.adapter_updated = false;
    }
    if (outcome != nullptr && outcome->stream != nullptr) {
      outcome->stream->AdapterFinished(i);
    }
  }
  ui::PrintBoth(ui, u"\nAdapters updated: %d\n", tally.updated);
  return Finish(tally, outcome);
}

}  // namespace firmware
