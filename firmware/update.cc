#include "firmware/update.h"

#include "base/file_locations.h"
#include "base/result_codes.h"
#include "firmware/interruption.h"
#include "firmware/versions.h"
#include "vendor_library/vendor_text.h"

namespace firmware {

using base::Field;

UpdateAnswer AskUpdate(ui::UserInterface* ui, base::RunFlags flags, const FirmwareEntry& entry,
                       ByteSource input) {
  bool yes = IsAvailableNewer(entry) || (flags & base::OPT_FORCE) != 0;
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

// One entry answered yes: 0 when the image was written, otherwise the failure code.
int32_t FlashEntry(ui::UserInterface* ui, vendor::Binding* binding, base::RunFlags flags,
                   const AdapterInfo& adapter, const FirmwareEntry& entry,
                   const char16_t* firmware_directory) {
  char16_t image_path[base::kLineChars];
  if (!base::FormatLine(image_path, base::JoinPathFormat(), firmware_directory,
                        Field(entry.file_name))) {
    // A path cut short would name another file: such an entry is never flashed.
    ui::PrintBoth(ui, u"Not updating %s: the path of image file %s is longer than %d characters.\n",
                  Field(adapter.name), Field(entry.file_name),
                  static_cast<int>(base::kLineChars - 1));
    return base::IMAGE_PATH_TOO_LONG;
  }
  ui::PrintLog(ui, u"\tFlash file name: %s\n", static_cast<const char16_t*>(image_path));
  ui::PrintBoth(ui, u"Updating %s...please wait.\n", Field(adapter.name));
  int32_t result = WhileWritingFirmware([&] {
    return binding->DoFullFlashPci(image_path, (flags & base::OPT_FORCE) != 0, adapter.segment,
                                   adapter.bus, adapter.device, adapter.function);
  });
  ui::PrintBoth(ui, u"Update complete.  Flash result: %d\n%s\n", result,
                vendor::TextForCode(binding, result));
  return result;
}

// What the loop has done so far, and the code it ends with.
struct Tally {
  int32_t updated = 0;
  int32_t last_failure = 0;
  bool adapter_updated = false;  // a flash of the adapter in progress succeeded

  // A recorded failure is still a failure, and a flash that succeeded on the adapter in
  // progress still counts.
  int32_t Code() const {
    if (last_failure != 0) {
      return last_failure;
    }
    return (updated > 0 || adapter_updated) ? 0 : base::NOTHING_UPDATED;
  }
};

// The entries of one adapter, asked and flashed in order. False when the loop is to stop: a quit
// answer, or an interrupt after a flash.
bool UpdateAdapter(ui::UserInterface* ui, vendor::Binding* binding, base::RunFlags flags,
                   const AdapterInfo& adapter, const char16_t* firmware_directory, ByteSource input,
                   Tally* tally) {
  for (uint32_t j = 0; j < UsableEntries(adapter); ++j) {
    const FirmwareEntry& entry = adapter.firmware[j];
    UpdateAnswer answer = AskUpdate(ui, flags, entry, input);
    if (answer == ANSWER_NO) {
      continue;
    }
    if (answer == ANSWER_CONTINUE) {
      break;
    }
    if (answer == ANSWER_QUIT) {
      Interrupted(ui);  // a quit that an interrupt gave is reported as such
      return false;
    }
    int32_t result = FlashEntry(ui, binding, flags, adapter, entry, firmware_directory);
    if (result != 0) {
      tally->last_failure = result;
    } else {
      tally->adapter_updated = true;
    }
    if (Interrupted(ui)) {
      return false;
    }
  }
  return true;
}

}  // namespace

int32_t UpdateAdapters(ui::UserInterface* ui, vendor::Binding* binding, base::RunFlags flags,
                       const AdapterList& adapters, const char16_t* firmware_directory,
                       ByteSource input) {
  Tally tally;
  for (const AdapterInfo& adapter : adapters) {
    // An interrupt that came while nothing was written acts before the next adapter; nothing
    // more is written.
    if (Interrupted(ui)) {
      return tally.Code();
    }
    if ((flags & base::OPT_SILENT) == 0) {
      ui::PrintBoth(ui, u"\nExamining NIC %s at %s (MAC address %s)\n", Field(adapter.name),
                    Field(adapter.location), Field(adapter.mac_address));
    }
    tally.adapter_updated = false;
    if (!UpdateAdapter(ui, binding, flags, adapter, firmware_directory, input, &tally)) {
      return tally.Code();
    }
    if (tally.adapter_updated) {
      ++tally.updated;
    }
  }
  ui::PrintBoth(ui, u"\nAdapters updated: %d\n", tally.updated);
  return tally.Code();
}

}  // namespace firmware
