#include "firmware/update.h"

#include "base/file_locations.h"
#include "base/result_codes.h"
#include "firmware/adapters.h"
#include "firmware/interruption.h"
#include "firmware/versions.h"
#include "vendor_library/vendor_binding.h"
#include "vendor_library/vendor_text.h"

namespace firmware {

using base::Field;

bool DefaultsToYes(base::RunFlags flags, const FirmwareEntry& entry) {
  return IsAvailableNewer(entry) || (flags & base::OPT_FORCE) != 0;
}

UpdateAnswer AskUpdate(ui::UserInterface* ui, base::RunFlags flags, const AdapterInfo* adapters,
                       int32_t adapter, uint32_t entry, ByteSource input) {
  const FirmwareEntry& firmware = adapters[adapter].firmware[entry];
  bool yes = DefaultsToYes(flags, firmware);
  UpdateAnswer default_answer = yes ? ANSWER_YES : ANSWER_NO;
  if ((flags & base::OPT_SILENT) != 0) {
    return default_answer;
  }
  ui::PrintBoth(ui,
                u"\tUpdate firmware %s from version %u.%u.%u to %u.%u.%u? "
                u"[y]es/[n]o/[q]uit/[c]ontinue (%s) ",
                Field(firmware.type_name), firmware.installed.major, firmware.installed.minor,
                firmware.installed.build, firmware.available.major, firmware.available.minor,
                firmware.available.build, yes ? u"y" : u"n");
  // An interrupt while the answer is awaited is a quit answer; the read returns at once.
  if (platform::InterruptRequested()) {
    return ANSWER_QUIT;
  }
  char line[kAnswerBufferBytes];
  bool answered = ReadAnswerLine(input, line);
  if (platform::InterruptRequested()) {
    return ANSWER_QUIT;
  }
  if (!answered) {
    return ANSWER_NO;
  }
  return InterpretAnswer(line, default_answer);
}

namespace {

// Keeps the library's text as the formatter would print it, unless it is the last one kept.
void KeepText(std::vector<std::u16string>* texts, const base::FormatArg& text) {
  const char16_t* units = text.text != nullptr ? text.text : u"(null)";
  size_t limit = text.text != nullptr ? text.limit : 6;
  size_t length = 0;
  while (length < limit && units[length] != 0) {
    ++length;
  }
  if (texts->empty() || texts->back().compare(0, std::u16string::npos, units, length) != 0) {
    texts->emplace_back(units, length);
  }
}

// One entry answered yes: 0 when the image was written, otherwise the failure code.
int32_t FlashEntry(ui::UserInterface* ui, base::RunFlags flags, const AdapterInfo& adapter,
                   const FirmwareEntry& entry, const char16_t* firmware_directory,
                   EntryOutcome* outcome, std::vector<std::u16string>* texts) {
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
    return base::IMAGE_PATH_TOO_LONG;
  }
  ui::PrintLog(ui, u"\tFlash file name: %s\n", static_cast<const char16_t*>(image_path));
  ui::PrintBoth(ui, u"Updating %s...please wait.\n", Field(adapter.name));
  if (outcome != nullptr) {
    outcome->action = EntryAction::kFlashed;  // begun: a fault in the flash leaves it so
  }
  int32_t result = WhileWritingFirmware([&] {
    return vendor::oem_do_full_flash_PCI(image_path, (flags & base::OPT_FORCE) != 0,
                                         adapter.segment, adapter.bus, adapter.device,
                                         adapter.function);
  });
  if (outcome != nullptr) {
    // Read once, while the library keeps the text valid, and printed from the copy.
    KeepText(texts, vendor::TextForCode(result));
    outcome->action = EntryAction::kFlashed;
    outcome->result = result;
    outcome->text = static_cast<int32_t>(texts->size() - 1);
    ui::PrintBoth(ui, u"Update complete.  Flash result: %d\n%s\n", result, texts->back());
  } else {
    ui::PrintBoth(ui, u"Update complete.  Flash result: %d\n%s\n", result,
                  vendor::TextForCode(result));
  }
  return result;
}

}  // namespace

int32_t UpdateAdapters(ui::UserInterface* ui, base::RunFlags flags, int32_t count,
                       const AdapterInfo* adapters, const char16_t* firmware_directory,
                       ByteSource input, UpdateOutcome* outcome) {
  if (outcome != nullptr) {
    outcome->ran = true;
  }
  if (outcome != nullptr && count > 0) {
    outcome->entries.assign(static_cast<size_t>(count) * MAX_FIRMWARE_ENTRIES, EntryOutcome());
  }
  auto entry_outcome = [&](int32_t i, uint32_t j) -> EntryOutcome* {
    return outcome == nullptr
               ? nullptr
               : &outcome->entries[static_cast<size_t>(i) * MAX_FIRMWARE_ENTRIES + j];
  };
  auto mark = [&](int32_t i, uint32_t j, EntryAction action) {
    if (EntryOutcome* entry = entry_outcome(i, j)) {
      entry->action = action;
    }
  };
  int32_t updated = 0;
  int32_t last_failure = 0;
  bool adapter_updated = false;
  // Nothing more is written. A recorded failure is still a failure, and a flash that succeeded
  // on the adapter in progress still counts.
  auto quit = [&] {
    if (outcome != nullptr) {
      outcome->adapters_updated = updated + (adapter_updated ? 1 : 0);
      outcome->last_failure = last_failure;
    }
    if (last_failure != 0) {
      return last_failure;
    }
    return (updated > 0 || adapter_updated) ? 0 : base::NOTHING_UPDATED;
  };
  for (int32_t i = 0; i < count; ++i) {
    const AdapterInfo& adapter = adapters[i];
    // An interrupt that came while nothing was written acts before the next adapter.
    if (Interrupted(ui)) {
      return quit();
    }
    if ((flags & base::OPT_SILENT) == 0) {
      ui::PrintBoth(ui, u"\nExamining NIC %s at %s (MAC address %s)\n", Field(adapter.name),
                    Field(adapter.location), Field(adapter.mac_address));
    }
    adapter_updated = false;
    for (uint32_t j = 0; j < UsableEntries(adapter); ++j) {
      UpdateAnswer answer = AskUpdate(ui, flags, adapters, i, j, input);
      if (answer == ANSWER_NO) {
        mark(i, j, EntryAction::kDeclined);
        continue;
      }
      if (answer == ANSWER_CONTINUE) {
        for (uint32_t k = j; k < UsableEntries(adapter); ++k) {
          mark(i, k, EntryAction::kSkipped);
        }
        break;
      }
      if (answer == ANSWER_QUIT) {
        mark(i, j, EntryAction::kOffered);
        Interrupted(ui);  // a quit that an interrupt gave is reported as such
        return quit();
      }
      int32_t result =
          FlashEntry(ui, flags, adapter, adapter.firmware[j], firmware_directory,
                     entry_outcome(i, j), outcome != nullptr ? &outcome->texts : nullptr);
      if (result != 0) {
        last_failure = result;
      } else {
        adapter_updated = true;
      }
      if (Interrupted(ui)) {
        return quit();
      }
    }
    if (adapter_updated) {
      ++updated;
    }
    if (outcome != nullptr && outcome->adapter_done) {
      outcome->adapter_done(i);
    }
  }
  ui::PrintBoth(ui, u"\nAdapters updated: %d\n", updated);
  if (outcome != nullptr) {
    outcome->adapters_updated = updated;
    outcome->last_failure = last_failure;
  }
  if (last_failure != 0) {
    return last_failure;
  }
  return updated > 0 ? 0 : base::NOTHING_UPDATED;
}

}  // namespace firmware
