// Listing the adapters into the tool's records, and writing the discovery report.
#include <cstring>

#include "sim/firmware_folder.h"
#include "sim/operations.h"
#include "sim/sim_os.h"
#include "sim/text.h"

namespace sim {
namespace {

void FillRecord(const ReportAdapter& adapter, AdapterInfo* record) {
  // Clearing first leaves the firmware slots beyond the adapter's count as zeros instead of
  // whatever the caller's memory held.
  std::memset(record, 0, sizeof *record);
  CopyToField(ToUtf16(adapter.name), record->name, OEM_NAME_CHARS);
  CopyToField(ToUtf16(adapter.location), record->location, OEM_LOCATION_CHARS);
  for (std::size_t i = 0; i < adapter.pci_ids.size(); ++i) {
    record->pci_id[i] = adapter.pci_ids[i];
  }
  record->segment = adapter.address.segment;
  record->bus = adapter.address.bus;
  record->device = adapter.address.device;
  record->function = adapter.address.function;
  CopyToField(ToUtf16(adapter.slot), record->slot_number, OEM_SLOT_CHARS);
  CopyToField(ToUtf16(adapter.mac), record->mac_address, OEM_MAC_CHARS);
  record->flags = adapter.flags;
  record->firmware_count = static_cast<std::uint32_t>(adapter.firmware.size());
  // The loop has no limit of its own; it relies on the adapter having no more entries than the
  // record's firmware array holds.
  for (std::size_t i = 0; i < adapter.firmware.size(); ++i) {
    const ReportFirmware& firmware = adapter.firmware[i];
    FirmwareEntry& entry = record->firmware[i];
    CopyToField(ToUtf16(firmware.type), entry.type_name, OEM_TYPE_NAME_CHARS);
    CopyToField(ToUtf16(firmware.image), entry.file_name, OEM_FILE_NAME_CHARS);
    entry.installed = {firmware.installed.major, firmware.installed.minor,
                       firmware.installed.build};
    entry.available = {firmware.available.major, firmware.available.minor,
                       firmware.available.build};
  }
}

}  // namespace

// Serves two kinds of call: with null records it only stores the number of adapters in *count, and
// with an array it takes *count as the capacity and replaces it with the number filled. On failure
// *count is left as it was.
Status ListAdapters(AdapterInfo* records, std::int32_t* count, const char16_t* firmware_directory) {
  if (count == nullptr) {
    return BadArgument("oem_get_adapter_info needs a count");
  }
  if (IsEmpty(firmware_directory)) {
    return BadArgument("oem_get_adapter_info needs a firmware directory");
  }
  // Without records the incoming count is not used, so a negative or uninitialized value is
  // refused only when an array is given.
  if (records != nullptr && *count < 0) {
    return BadArgument("oem_get_adapter_info got a negative record count " +
                       std::to_string(*count));
  }
  Setup setup;
  Status status = LoadSetup(firmware_directory, &setup);
  if (!status.Ok()) {
    return status;
  }
  const std::size_t available = setup.description.adapters.size();
  // The setup has been loaded by now, so a malformed description already fails the counting call,
  // but no image has been read.
  if (records == nullptr) {
    *count = static_cast<std::int32_t>(available);
    return {};
  }
  // A short array is not an error: room for 3 with 5 adapters fills 3, room for 8 fills 5. The
  // cast relies on negative counts having been refused above.
  const std::size_t filled =
      static_cast<std::size_t>(*count) < available ? static_cast<std::size_t>(*count) : available;
  setup.description.adapters.resize(filled);  // only the records asked for are surveyed
  const std::vector<ReportAdapter> adapters = Survey(setup);
  for (std::size_t i = 0; i < filled; ++i) {
    FillRecord(adapters[i], &records[i]);
  }
  *count = static_cast<std::int32_t>(filled);
  return {};
}

Status WriteDiscoveryReport(const char16_t* report_path, const char16_t* firmware_directory) {
  if (IsEmpty(report_path)) {
    return BadArgument("oem_do_discovery_with_files needs a report path");
  }
  if (IsEmpty(firmware_directory)) {
    return BadArgument("oem_do_discovery_with_files needs a firmware directory");
  }
  Setup setup;
  Status status = LoadSetup(firmware_directory, &setup);
  if (!status.Ok()) {
    return status;
  }
  std::string error;
  // The whole report is built in memory before the write. Missing or damaged images do not fail
  // discovery; they appear as the status of their entries, so only setup and write problems are
  // returned.
  if (!sim_os::WriteFileAtomically(report_path, WriteReport(Survey(setup)), &error)) {
    return Failure(code::kReportWriteFailed, ToUtf8(report_path) + ": " + error);
  }
  return {};
}

}  // namespace sim
