// What both builds of the test vendor library make of a scenario's adapters and of the results
// it gives the enumeration and the report calls: kept as the scenario says them, and filled into
// the records the tool provides. Written once under scenario.h's rules, for the build without a
// runtime: only <stddef.h>, <stdint.h> and the ABI header.
//
// An adapter's texts stay UTF-8 in the scenario's bytes, which each library keeps loaded, and are
// converted as a record is filled, by each library's own means.
#ifndef FLINTMERE_TESTLIB_SCENARIO_ADAPTERS_H_
#define FLINTMERE_TESTLIB_SCENARIO_ADAPTERS_H_

#include <stddef.h>
#include <stdint.h>

#include "testlib/scenario.h"
#include "vendor_library/oem_abi.h"

namespace scenario {

struct Firmware {
  Span type_name;
  Span file_name;  // empty for "-"
  FirmwareVersion installed;
  FirmwareVersion available;
  int file_fill;  // -1, or the file name is that many 'f' and no terminator
};

struct Adapter {
  Span name;
  Span location;
  Span slot;
  Span mac;
  uint32_t pci_id[4];
  uint32_t address[4];  // segment, bus, device, function
  uint32_t flags;
  long long firmware_count;  // -1: the number of fw lines kept
  int name_fill;             // -1, or the name is that many 'x' and no terminator
  int fw_lines;              // may exceed the records' 20 entries; only those are kept
  Firmware firmware[OEM_MAX_FIRMWARE_ENTRIES];
};

// An adapter as its "adapter NAME" line starts it (an empty name: one with nothing said of it).
inline void StartAdapter(Adapter* a, Span name) {
  *a = Adapter{};
  a->name = name;
  a->firmware_count = -1;
  a->name_fill = -1;
}

// What a line that describes the adapter above it sets; false for a line of any other kind.
inline bool ApplyToAdapter(const Directive& d, Adapter* a) {
  switch (d.key) {
    case Key::kLocation:
      a->location = d.text;
      return true;
    case Key::kSlot:
      a->slot = d.text;
      return true;
    case Key::kMac:
      a->mac = d.text;
      return true;
    case Key::kPciId:
      for (int i = 0; i < 4; ++i) {
        a->pci_id[i] = d.values[i];
      }
      return true;
    case Key::kAddress:
      for (int i = 0; i < 4; ++i) {
        a->address[i] = d.values[i];
      }
      return true;
    case Key::kFlags:
      a->flags = static_cast<uint32_t>(d.number);
      return true;
    case Key::kFirmwareCount:
      a->firmware_count = d.number;
      return true;
    case Key::kFillName:
      a->name_fill = static_cast<int>(d.number);
      return true;
    case Key::kFillFile:
      if (a->fw_lines > 0 && a->fw_lines <= OEM_MAX_FIRMWARE_ENTRIES) {
        a->firmware[a->fw_lines - 1].file_fill = static_cast<int>(d.number);
      }
      return true;
    case Key::kFw:
      if (a->fw_lines++ < OEM_MAX_FIRMWARE_ENTRIES) {
        Firmware& f = a->firmware[a->fw_lines - 1];
        f.type_name = d.text;
        f.file_name = d.file;
        f.installed = d.installed;
        f.available = d.available;
        f.file_fill = -1;
      }
      return true;
    default:
      return false;
  }
}

// UTF-8 of the scenario into a record's text field, cut to its capacity and terminated.
using CopyText = void (*)(oem_char* field, size_t capacity, Span utf8);

// The text, or `fill` units of `unit` with no terminator when fill is not -1.
inline void FillText(oem_char* field, size_t capacity, Span utf8, int fill, oem_char unit,
                     CopyText copy) {
  if (fill < 0) {
    copy(field, capacity, utf8);
    return;
  }
  for (size_t i = 0; i < capacity && i < static_cast<size_t>(fill); ++i) {
    field[i] = unit;
  }
}

// The record that an enumeration fills for `a`.
inline void FillRecord(AdapterInfo* record, const Adapter& a, CopyText copy) {
  FillText(record->name, OEM_NAME_CHARS, a.name, a.name_fill, u'x', copy);
  FillText(record->location, OEM_LOCATION_CHARS, a.location, -1, 0, copy);
  FillText(record->slot_number, OEM_SLOT_CHARS, a.slot, -1, 0, copy);
  FillText(record->mac_address, OEM_MAC_CHARS, a.mac, -1, 0, copy);
  for (int i = 0; i < 4; ++i) {
    record->pci_id[i] = a.pci_id[i];
  }
  record->segment = a.address[0];
  record->bus = a.address[1];
  record->device = a.address[2];
  record->function = a.address[3];
  record->flags = a.flags;
  const int n = a.fw_lines < OEM_MAX_FIRMWARE_ENTRIES ? a.fw_lines : OEM_MAX_FIRMWARE_ENTRIES;
  for (int k = 0; k < n; ++k) {
    FirmwareEntry& e = record->firmware[k];
    const Firmware& f = a.firmware[k];
    FillText(e.type_name, OEM_TYPE_NAME_CHARS, f.type_name, -1, 0, copy);
    FillText(e.file_name, OEM_FILE_NAME_CHARS, f.file_name, f.file_fill, u'f', copy);
    e.installed = f.installed;
    e.available = f.available;
  }
  record->firmware_count = static_cast<uint32_t>(a.firmware_count >= 0 ? a.firmware_count : n);
}

// What the enumeration's two calls and the report calls answer.
struct Results {
  int32_t count_result;  // the first call (no records)
  bool has_count;
  long long count;      // the count it stores, when given; else the adapters reported
  int32_t fill_result;  // the second call
  bool has_fill_count;
  long long fill_count;  // the count it leaves, when given; else the records filled
  int32_t discovery_result;
  int32_t flash_with_file_result;
};

// What a line of these results sets; false for a line of any other kind.
inline bool ApplyResult(const Directive& d, Results* r) {
  switch (d.key) {
    case Key::kCountResult:
      r->count_result = static_cast<int32_t>(d.number);
      return true;
    case Key::kCount:
      r->has_count = true;
      r->count = d.number;
      return true;
    case Key::kFillResult:
      r->fill_result = static_cast<int32_t>(d.number);
      return true;
    case Key::kFillCount:
      r->has_fill_count = true;
      r->fill_count = d.number;
      return true;
    case Key::kDiscoveryResult:
      r->discovery_result = static_cast<int32_t>(d.number);
      return true;
    case Key::kFlashWithFileResult:
      r->flash_with_file_result = static_cast<int32_t>(d.number);
      return true;
    default:
      return false;
  }
}

// The counts the two calls store, for `reported` adapters and `filled` records.
inline int32_t CountStored(const Results& r, size_t reported) {
  return static_cast<int32_t>(r.has_count ? r.count : static_cast<long long>(reported));
}
inline int32_t CountLeft(const Results& r, size_t filled) {
  return static_cast<int32_t>(r.has_fill_count ? r.fill_count : static_cast<long long>(filled));
}

// The result of the flash numbered `call` from 0: its own, the last one given after those, and 0
// when none is given.
inline int32_t FlashResult(const int32_t* results, size_t count, size_t call) {
  if (count == 0) {
    return 0;
  }
  return results[call < count ? call : count - 1];
}

}  // namespace scenario

#endif  // FLINTMERE_TESTLIB_SCENARIO_ADAPTERS_H_
