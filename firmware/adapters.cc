#include "firmware/adapters.h"

#include <cstddef>
#include <cstdint>

#include "base/result_codes.h"
#include "platform/guarded_memory.h"
#include "vendor_library/vendor_binding.h"

namespace firmware {

using base::Field;

int32_t EnumerateAdapters(ui::UserInterface* ui, const char16_t* firmware_directory, int32_t* count,
                          AdapterInfo** adapters) {
  ui::PrintLog(ui, u"Looking for FW in %s\n", firmware_directory);

  int32_t result = vendor::oem_get_adapter_info(nullptr, count, firmware_directory);
  if (result != 0) {
    ui::PrintBoth(ui, u"No supported adapters found!\n");
    return result;
  }
  ui::PrintBoth(ui, u"Found %d adapters\n", *count);

  // A negative count, or one whose byte size does not fit the address space, cannot be
  // allocated. Zero still gives a valid, empty array. Between no-access pages: a library that
  // fills one record more than it was given faults in its own call.
  int32_t allocated = *count;
  AdapterInfo* records = nullptr;
  if (allocated >= 0 && static_cast<size_t>(allocated) <= SIZE_MAX / sizeof(AdapterInfo)) {
    records = static_cast<AdapterInfo*>(
        platform::AllocateGuarded(static_cast<size_t>(allocated) * sizeof(AdapterInfo)));
  }
  *adapters = records;
  if (records == nullptr) {
    ui::PrintLog(ui, u"Unable to allocate memory for adapter information.\n");
    return base::NO_MEMORY_FOR_ADAPTERS;
  }

  result = vendor::oem_get_adapter_info(records, count, firmware_directory);
  // The readers never look past the records allocated, whatever the library left.
  if (*count > allocated) {
    *count = allocated;
  }
  if (*count < 0) {
    *count = 0;
  }
  return result;
}

void ReleaseAdapters(AdapterInfo* adapters) {
  platform::ReleaseGuarded(adapters);
}

int32_t ShowInventory(ui::UserInterface* ui, base::RunFlags, int32_t count, AdapterInfo* adapters) {
  for (int32_t i = 0; i < count; ++i) {
    AdapterInfo& adapter = adapters[i];
    ui::PrintBoth(ui, u"NIC %d: %s at %s\n", i, Field(adapter.name), Field(adapter.location));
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
    ui::PrintLog(ui, u"\tFirmware types: %d\n", adapter.firmware_count);
    ui::PrintBoth(ui, u"Firmware inventory:\n");
    ui::PrintBoth(ui, u"\tFirmware type\tCurrent version\tAvailable version\n");
    if (adapter.firmware_count > MAX_FIRMWARE_ENTRIES) {
      adapter.firmware_count = MAX_FIRMWARE_ENTRIES;
    }
    for (uint32_t k = 0; k < adapter.firmware_count; ++k) {
      const FirmwareEntry& entry = adapter.firmware[k];
      ui::PrintBoth(ui, u"\t%s\t\t%u.%u.%u\t\t%u.%u.%u\r\n", Field(entry.type_name),
                    entry.installed.major, entry.installed.minor, entry.installed.build,
                    entry.available.major, entry.available.minor, entry.available.build);
      ui::PrintLog(ui, u"\tFile name: %s\n", Field(entry.file_name));
    }
    ui::PrintBoth(ui, u"\n");
  }
  return 0;
}

}  // namespace firmware
