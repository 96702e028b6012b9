/*
 * Fetches the adapter records from the vendor library into an AdapterList and prints them as the
 * inventory. EnumerateAdapters asks for the count, allocates that many records and has them
 * filled; ShowInventory then walks the list. The list keeps the number allocated apart from the
 * number readers see, so a count changed by the library cannot lead a reader past the allocation.
 */
#include "firmware/adapters.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "base/result_codes.h"
#include "firmware/versions.h"
#include "platform/guarded_memory.h"

namespace firmware {

using base::Field;

// The records come from AllocateGuarded, so they must go back through its counterpart and not
// through delete.
void AdapterList::Release::operator()(AdapterInfo* records) const {
  platform::ReleaseGuarded(records);
}

bool AdapterList::Allocate(int32_t count) {
  // Emptied before the count is checked, so a refused call leaves null records and a count of 0,
  // and a loop over the list does nothing.
  records_.reset();
  allocated_ = 0;
  count_ = 0;
  // The sign is tested first because -1 cast to size_t would be a huge number; the division keeps
  // the byte size computed below from wrapping.
  if (count < 0 || static_cast<size_t>(count) > SIZE_MAX / sizeof(AdapterInfo)) {
    return false;
  }
  // Between no-access pages: a library that fills one record more than it was given faults in
  // its own call. The pages come zeroed.
  records_.reset(static_cast<AdapterInfo*>(
      platform::AllocateGuarded(static_cast<size_t>(count) * sizeof(AdapterInfo))));
  if (!records_) {
    return false;
  }
  allocated_ = count;
  return true;
}

bool AdapterList::Assign(const AdapterInfo* records, int32_t count) {
  // Allocate releases the old records first, so `records` must not point into this list.
  if (!Allocate(count)) {
    return false;
  }
  std::copy(records, records + count, records_.get());
  SetCount(count);
  return true;
}

void AdapterList::SetCount(int32_t count) {
  // With 4 records allocated, 6 becomes 4, -1 becomes 0 and 3 stays 3.
  count_ = count > allocated_ ? allocated_ : count < 0 ? 0 : count;
}

int32_t EnumerateAdapters(ui::UserInterface* ui, vendor::Binding* binding,
                          const char16_t* firmware_directory, AdapterList* adapters) {
  ui::PrintLog(ui, u"Looking for FW in %s\n", firmware_directory);

  int32_t count = 0;
  int32_t result = binding->GetAdapterInfo(nullptr, &count, firmware_directory);
  if (result != 0) {
    ui::PrintBoth(ui, u"No supported adapters found!\n");
    return result;
  }
  ui::PrintBoth(ui, u"Found %d adapters\n", count);

  if (!adapters->Allocate(count)) {
    ui::PrintLog(ui, u"Unable to allocate memory for adapter information.\n");
    return base::NO_MEMORY_FOR_ADAPTERS;
  }
  // `count` goes in as the number allocated and may come back different. When this call fails the
  // list still gets a count, so the caller has to go by the result.
  result = binding->GetAdapterInfo(adapters->records(), &count, firmware_directory);
  // The readers never look past the records allocated, whatever the library left.
  adapters->SetCount(count);
  return result;
}

namespace {

void ShowAdapterHeading(ui::UserInterface* ui, int32_t index, const AdapterInfo& adapter) {
  ui::PrintBoth(ui, u"NIC %d: %s at %s\n", index, Field(adapter.name), Field(adapter.location));
  if ((adapter.flags & OEM_ADAPTER_FLAG_NOT_SUPPORTED) == 0) {
    ui::PrintLog(ui, u"Nic is flagged as supported.\n");
  }
  ui::PrintBoth(ui, u"\tPCI-ID: %04x-%04x-%04x-%04x\n", adapter.pci_id[0], adapter.pci_id[1],
                adapter.pci_id[2], adapter.pci_id[3]);
  ui::PrintBoth(ui, u"\tSlot Number: %s\n", Field(adapter.slot_number));
  ui::PrintBoth(ui, u"\tSegment: %04x\n", adapter.segment);
  ui::PrintBoth(ui, u"\tBus:device.function: %02x:%02x.%02x\n", adapter.bus, adapter.device,
                adapter.function);
  ui::PrintBoth(ui, u"\tMAC address: %-12s\n", Field(adapter.mac_address));
  // This is the library's own number: 25 is logged as 25, although ShowInventory then lists only
  // 20 entries.
  ui::PrintLog(ui, u"\tFirmware types: %d\n", adapter.firmware_count);
}

}  // namespace

int32_t ShowInventory(ui::UserInterface* ui, const AdapterList& adapters) {
  int32_t index = 0;
  for (const AdapterInfo& adapter : adapters) {
    ShowAdapterHeading(ui, index++, adapter);
    ui::PrintBoth(ui, u"Firmware inventory:\n");
    ui::PrintBoth(ui, u"\tFirmware type\tCurrent version\tAvailable version\n");
    for (uint32_t k = 0; k < UsableEntries(adapter); ++k) {
      const FirmwareEntry& entry = adapter.firmware[k];
      // "\r\n" where every other line has "\n": console and log get CR CR LF. Kept on purpose.
      ui::PrintBoth(ui, u"\t%s\t\t%s\t\t%s\r\n", Field(entry.type_name),
                    VersionText(entry.installed).c_str(), VersionText(entry.available).c_str());
      ui::PrintLog(ui, u"\tFile name: %s\n", Field(entry.file_name));
    }
    ui::PrintBoth(ui, u"\n");
  }
  return 0;
}

}  // namespace firmware
