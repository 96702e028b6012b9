// The record readers: the input scripts the vendor library (the count of each of the two
// enumeration calls, every result code, the bytes of the records, the texts for codes) and a
// run of one mode over it, as the program dispatches it: inventory, check, interactive or silent
// update, the report modes. Console and log go to memory and a scratch file.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "app/run.h"
#include "app/run_record.h"
#include "base/file_locations.h"
#include "base/run_flags.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_support.h"
#include "tests/fake_vendor.h"

namespace {

using fuzz::FuzzInput;

// Counts worth a library's lie: small ones the tool can hold, and ones no allocation can.
int32_t Count(FuzzInput* input) {
  static const int32_t kHostile[] = {-1, -2, INT32_MIN, INT32_MAX, 0x10000000, 0x40000000, 21};
  uint8_t selector = input->Byte();
  if (selector < 0xC0) {
    return selector % 8;
  }
  return kHostile[selector % (sizeof(kHostile) / sizeof(kHostile[0]))];
}

int32_t ResultCode(FuzzInput* input) {
  static const int32_t kCodes[] = {0, 0, 0, 1, 2, 3, 13, 14, 15, 16, 36, -1, INT32_MIN};
  uint8_t selector = input->Byte();
  if (selector == 0xFF) {
    return input->Int();
  }
  return kCodes[selector % (sizeof(kCodes) / sizeof(kCodes[0]))];
}

// Where a library writes inside one record: text fields by capacity, numbers as 32-bit words.
struct RecordField {
  size_t offset;
  size_t units;  // 0 for a number
};
const RecordField kAdapterFields[] = {
    {offsetof(AdapterInfo, name), OEM_NAME_CHARS},
    {offsetof(AdapterInfo, location), OEM_LOCATION_CHARS},
    {offsetof(AdapterInfo, slot_number), OEM_SLOT_CHARS},
    {offsetof(AdapterInfo, mac_address), OEM_MAC_CHARS},
    {offsetof(AdapterInfo, pci_id), 0},
    {offsetof(AdapterInfo, pci_id) + 12, 0},
    {offsetof(AdapterInfo, segment), 0},
    {offsetof(AdapterInfo, bus), 0},
    {offsetof(AdapterInfo, device), 0},
    {offsetof(AdapterInfo, function), 0},
    {offsetof(AdapterInfo, firmware_count), 0},
    {offsetof(AdapterInfo, flags), 0},
};
const RecordField kEntryFields[] = {
    {offsetof(FirmwareEntry, type_name), OEM_TYPE_NAME_CHARS},
    {offsetof(FirmwareEntry, file_name), OEM_FILE_NAME_CHARS},
    {offsetof(FirmwareEntry, installed) + 0, 0},
    {offsetof(FirmwareEntry, installed) + 4, 0},
    {offsetof(FirmwareEntry, installed) + 8, 0},
    {offsetof(FirmwareEntry, available) + 0, 0},
    {offsetof(FirmwareEntry, available) + 4, 0},
    {offsetof(FirmwareEntry, available) + 8, 0},
};
constexpr size_t kAdapterFieldCount = sizeof(kAdapterFields) / sizeof(kAdapterFields[0]);
constexpr size_t kEntryFieldCount = sizeof(kEntryFields) / sizeof(kEntryFields[0]);

// One write of the script: which record, which field, and what goes in (units from the input,
// or the field filled to its capacity with one unit and no terminator; a word for a number).
void ApplyWrite(FuzzInput* input, AdapterInfo* records, int32_t provided) {
  uint8_t record = input->Byte();
  uint8_t field = input->Byte();
  if (provided <= 0) {
    return;
  }
  unsigned char* base = reinterpret_cast<unsigned char*>(&records[record % provided]);
  RecordField where;
  if (field < 0x80) {
    where = kAdapterFields[field % kAdapterFieldCount];
  } else {
    uint8_t entry = input->Byte() % OEM_MAX_FIRMWARE_ENTRIES;
    where = kEntryFields[field % kEntryFieldCount];
    where.offset += offsetof(AdapterInfo, firmware) + entry * sizeof(FirmwareEntry);
  }
  if (where.units == 0) {
    uint32_t word = input->Word();
    std::memcpy(base + where.offset, &word, sizeof(word));
    return;
  }
  uint8_t how = input->Byte();
  size_t count = how & 0x7F;
  for (size_t i = 0; i < where.units; ++i) {
    char16_t unit;
    if ((how & 0x80) != 0) {
      unit = u'A' + static_cast<char16_t>(i % 26);  // every unit of the field, no terminator
    } else if (i < count) {
      unit = input->Unit();
    } else {
      break;
    }
    std::memcpy(base + where.offset + i * sizeof(char16_t), &unit, sizeof(unit));
  }
}

// One mode per input, chosen as the command line would.
const base::RunFlags kModes[] = {
    0,
    base::OPT_SILENT,
    base::OPT_SILENT | base::OPT_FORCE,
    base::OPT_FORCE,
    base::OPT_SHOW_INVENTORY,
    base::OPT_CHECK_ONLY,
    base::OPT_DISCOVERY_REPORT,
    base::OPT_UPDATE_FROM_REPORT,
    base::OPT_QL,
    base::OPT_V,
};

// The image paths a silent run must flash, in order: every entry the tool may read whose image
// is newer (every entry with -f), unless its path does not fit a line.
std::vector<std::u16string> ExpectedSilentFlashes(const std::vector<AdapterInfo>& records,
                                                  int32_t left, bool force,
                                                  const std::u16string& directory) {
  std::vector<std::u16string> paths;
  size_t adapters = left < 0 ? 0 : static_cast<size_t>(left);
  for (size_t i = 0; i < adapters && i < records.size(); ++i) {
    const AdapterInfo& adapter = records[i];
    for (uint32_t k = 0; k < adapter.firmware_count && k < OEM_MAX_FIRMWARE_ENTRIES; ++k) {
      const FirmwareEntry& entry = adapter.firmware[k];
      bool newer = std::tie(entry.installed.major, entry.installed.minor, entry.installed.build) <
                   std::tie(entry.available.major, entry.available.minor, entry.available.build);
      if (!newer && !force) {
        continue;
      }
      std::u16string name;
      for (size_t c = 0; c < OEM_FILE_NAME_CHARS && entry.file_name[c] != 0; ++c) {
        name.push_back(entry.file_name[c]);
      }
      std::u16string path = directory + u"/" + name;
      if (path.size() < base::kLineChars) {
        paths.push_back(path);
      }
    }
  }
  return paths;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  base::RunFlags flags = kModes[input.Byte() % (sizeof(kModes) / sizeof(kModes[0]))];

  testing_support::FakeVendor& vendor = testing_support::Vendor();
  vendor = testing_support::FakeVendor();
  vendor.count = Count(&input);
  vendor.count_result = ResultCode(&input);
  uint8_t filled = input.Byte();
  vendor.records_result = ResultCode(&input);
  vendor.discovery_result = vendor.flash_with_file_result = ResultCode(&input);
  for (uint8_t n = input.Byte() % 8; n > 0; --n) {
    vendor.flash_results.push_back(ResultCode(&input));
  }
  uint8_t text = input.Byte();
  vendor.null_text = text == 0xFF;
  vendor.unterminated_text = text == 0xFE;
  vendor.text.emplace();
  for (uint8_t n = text; n > 0 && n < 0xFE && !input.empty(); --n) {
    char16_t unit = input.Unit();
    if (unit != 0) {
      vendor.text->push_back(unit);
    }
  }

  // The records call: what the library leaves in *count, relative to what it was given or
  // told, then the writes.
  switch (filled % 8) {
    case 0:
      vendor.filled = vendor.count;
      break;
    case 1:
      vendor.filled = vendor.count + (vendor.count < INT32_MAX ? 1 : 0);
      break;
    case 2:
      vendor.filled = vendor.count - (vendor.count > INT32_MIN ? 1 : 0);
      break;
    default:
      vendor.filled = Count(&input);
      break;
  }
  size_t writes = input.Byte();
  std::string_view script = input.Bytes(input.Unit());
  // What the library left in the records, as the tool is to read them.
  static std::vector<AdapterInfo> written;
  written.clear();
  bool filled_records = false;
  vendor.fill = [writes, script, &filled_records](AdapterInfo* records, int32_t provided) {
    FuzzInput writes_input(reinterpret_cast<const uint8_t*>(script.data()), script.size());
    for (size_t i = 0; i < writes && !writes_input.empty(); ++i) {
      ApplyWrite(&writes_input, records, provided);
    }
    written.assign(records, records + (provided > 0 ? provided : 0));
    filled_records = true;
  };

  // What is left answers the prompts.
  fuzz::SetStandardInput(input.Rest());
  fuzz::ResetOutput();
  ui::UserInterface* ui = fuzz::SharedUi();
  ui->SetSilent((flags & base::OPT_SILENT) != 0);
  app::CommandLine line;
  line.flags = flags;
  line.mode = app::SelectMode(flags);
  line.accepted = true;
  app::RunRecord record;
  int32_t code = app::DispatchMode(ui, testing_support::FakeBinding(), line, &record);
  app::ReleaseFlashLock();
  if ((flags & base::OPT_CHECK_ONLY) != 0 && vendor.count_result == 0 && vendor.count >= 0 &&
      vendor.count <= 21 && vendor.records_result == 0 && (code < 4 || code > 6)) {
    abort();  // the check answers 4, 5 or 6 whenever the enumeration succeeded
  }
  if ((flags & base::OPT_SILENT) != 0 && filled_records && vendor.records_result == 0 &&
      vendor.flashed != ExpectedSilentFlashes(written, vendor.filled,
                                              (flags & base::OPT_FORCE) != 0,
                                              base::GetFirmwareDirectory())) {
    abort();  // a silent run flashed what it was not to, or left out what it was to
  }
  return 0;
}
