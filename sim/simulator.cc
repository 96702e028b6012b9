#include "sim/simulator.h"

#include <cstring>
#include <map>
#include <new>
#include <unordered_map>
#include <vector>

#include "sim/description.h"
#include "sim/image.h"
#include "sim/report.h"
#include "sim/sim_os.h"
#include "sim/state.h"
#include "sim/text.h"

namespace sim {
namespace {

constexpr std::size_t kMaxTextFileBytes = 16u * 1024u * 1024u;

std::u16string join(const std::u16string& directory, std::u16string_view name) {
  std::u16string path = directory;
  if (!path.empty() && !sim_os::is_path_separator(path.back())) {
    path.push_back(sim_os::kPathSeparator);
  }
  path += name;
  return path;
}

bool is_empty(const char16_t* text) {
  return text == nullptr || *text == u'\0';
}

Status bad_argument(const std::string& what) {
  return failure(code::kBadArgument, what);
}

// What every operation starts from: the description and the recorded flashes.
struct Setup {
  std::u16string directory;
  std::u16string description_path;
  std::u16string state_path;
  Description description;
  State state;
};

Status load_setup(const std::u16string& directory, Setup* setup) {
  setup->directory = directory;
  setup->description_path = join(directory, kDescriptionFileName);
  setup->state_path = join(directory, kStateFileName);

  std::string content;
  std::string error;
  if (sim_os::read_file(setup->description_path, kMaxTextFileBytes, &content, &error) !=
      sim_os::ReadStatus::kOk) {
    return failure(code::kDescriptionUnreadable, to_utf8(setup->description_path) + ": " + error);
  }
  Status status = parse_description(content, to_utf8(setup->description_path), &setup->description);
  if (!status.ok()) {
    return status;
  }

  switch (sim_os::read_file(setup->state_path, kMaxTextFileBytes, &content, &error)) {
    case sim_os::ReadStatus::kOk:
      return parse_state(content, to_utf8(setup->state_path), &setup->state);
    case sim_os::ReadStatus::kNotFound:
      setup->state.clear();  // nothing flashed yet
      return {};
    case sim_os::ReadStatus::kFailed:
      break;
  }
  return failure(code::kStateUnreadable, to_utf8(setup->state_path) + ": " + error);
}

Version installed_version(const Setup& setup, const DescribedAdapter& adapter,
                          const DescribedFirmware& firmware) {
  const StateEntry* recorded = find_state(setup.state, adapter.address, firmware.type);
  return recorded != nullptr ? recorded->installed : firmware.installed;
}

const DescribedAdapter* find_adapter(const Description& description, const PciAddress& address) {
  for (const DescribedAdapter& adapter : description.adapters) {
    if (adapter.address == address) {
      return &adapter;
    }
  }
  return nullptr;
}

std::string describe_adapter(const DescribedAdapter& adapter) {
  return "adapter " + to_string(adapter.address) + " (" + adapter.name + ")";
}

// The available version comes from the image itself, so that a newer file dropped into the
// folder is offered at once; an image that cannot be used offers nothing (0.0.0).
void check_image(const Setup& setup, const DescribedFirmware& firmware, ReportFirmware* report) {
  std::string bytes;
  std::string ignored;
  ImageHeader header;
  const sim_os::ReadStatus read = sim_os::read_file(join(setup.directory, to_utf16(firmware.image)),
                                                    kMaxImageBytes, &bytes, &ignored);
  if (read == sim_os::ReadStatus::kNotFound) {
    report->image_status = "missing";
  } else if (read != sim_os::ReadStatus::kOk || !parse_image(bytes, &header, &ignored)) {
    report->image_status = "damaged";
  } else if (!iequals_ascii(header.type, firmware.type)) {
    report->image_status = "wrong-type";
  } else {
    report->image_status = "ok";
    report->available = header.version;
  }
}

std::vector<ReportAdapter> survey(const Setup& setup) {
  const StateIndex state(setup.state);
  // Ports of one adapter share their images: each file is read and checked once per call.
  std::map<std::pair<std::string, std::string>, ReportFirmware> checked;
  std::vector<ReportAdapter> adapters;
  for (const DescribedAdapter& described : setup.description.adapters) {
    ReportAdapter adapter;
    adapter.name = described.name;
    adapter.location = described.location;
    adapter.slot = described.slot;
    adapter.mac = described.mac;
    adapter.pci_ids = described.pci_ids;
    adapter.address = described.address;
    adapter.flags = described.flags;
    for (const DescribedFirmware& described_firmware : described.firmware) {
      ReportFirmware firmware;
      firmware.type = described_firmware.type;
      firmware.image = described_firmware.image;
      const StateEntry* recorded = state.find(described.address, described_firmware.type);
      firmware.installed = recorded != nullptr ? recorded->installed : described_firmware.installed;
      const auto key = std::make_pair(described_firmware.image, described_firmware.type);
      auto image = checked.find(key);
      if (image == checked.end()) {
        image = checked.emplace(key, ReportFirmware()).first;
        check_image(setup, described_firmware, &image->second);
      }
      firmware.image_status = image->second.image_status;
      firmware.available = image->second.available;
      firmware.update = (described.flags & kFlagNotSupported) == 0 &&
                        firmware.image_status == "ok" && firmware.installed < firmware.available;
      adapter.firmware.push_back(std::move(firmware));
    }
    adapters.push_back(std::move(adapter));
  }
  return adapters;
}

void fill_record(const ReportAdapter& adapter, AdapterInfo* record) {
  std::memset(record, 0, sizeof *record);
  copy_to_field(to_utf16(adapter.name), record->name, OEM_NAME_CHARS);
  copy_to_field(to_utf16(adapter.location), record->location, OEM_LOCATION_CHARS);
  for (std::size_t i = 0; i < adapter.pci_ids.size(); ++i) {
    record->pci_id[i] = adapter.pci_ids[i];
  }
  record->segment = adapter.address.segment;
  record->bus = adapter.address.bus;
  record->device = adapter.address.device;
  record->function = adapter.address.function;
  copy_to_field(to_utf16(adapter.slot), record->slot_number, OEM_SLOT_CHARS);
  copy_to_field(to_utf16(adapter.mac), record->mac_address, OEM_MAC_CHARS);
  record->flags = adapter.flags;
  record->firmware_count = static_cast<std::uint32_t>(adapter.firmware.size());
  for (std::size_t i = 0; i < adapter.firmware.size(); ++i) {
    const ReportFirmware& firmware = adapter.firmware[i];
    FirmwareEntry& entry = record->firmware[i];
    copy_to_field(to_utf16(firmware.type), entry.type_name, OEM_TYPE_NAME_CHARS);
    copy_to_field(to_utf16(firmware.image), entry.file_name, OEM_FILE_NAME_CHARS);
    entry.installed = {firmware.installed.major, firmware.installed.minor,
                       firmware.installed.build};
    entry.available = {firmware.available.major, firmware.available.minor,
                       firmware.available.build};
  }
}

// The "fail" marker: the write itself goes wrong, after taking its usual time.
Status simulated_failure(const Setup& setup, const DescribedAdapter& adapter) {
  sim_os::sleep_ms(setup.description.flash_delay_ms);
  Status status;
  status.code = adapter.fail_code;
  status.detail = "Simulated flash failure (code " + std::to_string(adapter.fail_code) +
                  "): " + describe_adapter(adapter) + " fails every flash as " +
                  to_utf8(setup.description_path) + " line " + std::to_string(adapter.fail_line) +
                  " asks";
  return status;
}

Status flash_entry(Setup* setup, const DescribedAdapter& adapter, const DescribedFirmware& firmware,
                   const std::u16string& image_path, bool force) {
  if (adapter.fail_code != 0) {
    return simulated_failure(*setup, adapter);
  }
  const std::string image_label = to_utf8(image_path);
  std::string bytes;
  std::string error;
  if (sim_os::read_file(image_path, kMaxImageBytes, &bytes, &error) != sim_os::ReadStatus::kOk) {
    return failure(code::kImageUnreadable, image_label + ": " + error);
  }
  ImageHeader header;
  if (!parse_image(bytes, &header, &error)) {
    return failure(code::kImageDamaged, image_label + ": " + error);
  }
  const std::string target = firmware.type + " of " + describe_adapter(adapter);
  if (!iequals_ascii(header.type, firmware.type)) {
    return failure(code::kImageWrongType, image_label + " is a " + quoted(header.type) +
                                              " image, not one for the " + target);
  }
  const Version installed = installed_version(*setup, adapter, firmware);
  if (!force && !(installed < header.version)) {
    return failure(code::kImageNotNewer, image_label + " holds version " +
                                             to_string(header.version) + " and the " + target +
                                             " has " + to_string(installed) +
                                             " installed; force the update to write it anyway");
  }
  sim_os::sleep_ms(setup->description.flash_delay_ms);
  State next = setup->state;
  record_state(&next, adapter.address, firmware.type, header.version);
  if (!sim_os::write_file_atomically(setup->state_path, format_state(next), &error)) {
    return failure(code::kStateWriteFailed, to_utf8(setup->state_path) + ": " + error);
  }
  setup->state = std::move(next);
  return {};
}

Status list_adapters(AdapterInfo* records, std::int32_t* count,
                     const char16_t* firmware_directory) {
  if (count == nullptr) {
    return bad_argument("oem_get_adapter_info needs a count");
  }
  if (is_empty(firmware_directory)) {
    return bad_argument("oem_get_adapter_info needs a firmware directory");
  }
  if (records != nullptr && *count < 0) {
    return bad_argument("oem_get_adapter_info got a negative record count " +
                        std::to_string(*count));
  }
  Setup setup;
  Status status = load_setup(firmware_directory, &setup);
  if (!status.ok()) {
    return status;
  }
  const std::size_t available = setup.description.adapters.size();
  if (records == nullptr) {
    *count = static_cast<std::int32_t>(available);
    return {};
  }
  const std::size_t filled =
      static_cast<std::size_t>(*count) < available ? static_cast<std::size_t>(*count) : available;
  setup.description.adapters.resize(filled);  // only the records asked for are surveyed
  const std::vector<ReportAdapter> adapters = survey(setup);
  for (std::size_t i = 0; i < filled; ++i) {
    fill_record(adapters[i], &records[i]);
  }
  *count = static_cast<std::int32_t>(filled);
  return {};
}

Status flash_image(const char16_t* image_path, std::int32_t force, std::int32_t segment,
                   std::int32_t bus, std::int32_t device, std::int32_t function) {
  if (is_empty(image_path)) {
    return bad_argument("oem_do_full_flash_PCI needs an image path");
  }
  // The image path is the firmware folder and the image's file name.
  const std::u16string path(image_path);
  std::size_t separator = path.size();
  while (separator > 0 && !sim_os::is_path_separator(path[separator - 1])) {
    --separator;
  }
  const std::u16string directory = separator == 0   ? std::u16string(u".")
                                   : separator == 1 ? path.substr(0, 1)
                                                    : path.substr(0, separator - 1);
  const std::string file_name = to_utf8(std::u16string_view(path).substr(separator));

  Setup setup;
  Status status = load_setup(directory, &setup);
  if (!status.ok()) {
    return status;
  }
  const DescribedAdapter* adapter = nullptr;
  std::string address_text = "segment " + std::to_string(segment) + ", bus " + std::to_string(bus) +
                             ", device " + std::to_string(device) + ", function " +
                             std::to_string(function);
  if (segment >= 0 && bus >= 0 && device >= 0 && function >= 0) {
    PciAddress address;
    address.segment = static_cast<std::uint32_t>(segment);
    address.bus = static_cast<std::uint32_t>(bus);
    address.device = static_cast<std::uint32_t>(device);
    address.function = static_cast<std::uint32_t>(function);
    adapter = find_adapter(setup.description, address);
    address_text = to_string(address);
  }
  if (adapter == nullptr) {
    return failure(code::kUnknownAddress,
                   "no adapter at " + address_text + " in " + to_utf8(setup.description_path));
  }
  if (adapter->fail_code != 0) {
    return simulated_failure(setup, *adapter);
  }
  std::string images;
  for (const DescribedFirmware& firmware : adapter->firmware) {
    if (iequals_ascii(firmware.image, file_name)) {
      return flash_entry(&setup, *adapter, firmware, path, force != 0);
    }
    images += (images.empty() ? "" : ", ") + firmware.image;
  }
  return failure(code::kImageNotOfAdapter,
                 quoted(file_name) + " is not listed for " + describe_adapter(*adapter) + " in " +
                     to_utf8(setup.description_path) +
                     (images.empty() ? "; it has no firmware" : "; its images are " + images));
}

Status write_discovery_report(const char16_t* report_path, const char16_t* firmware_directory) {
  if (is_empty(report_path)) {
    return bad_argument("oem_do_discovery_with_files needs a report path");
  }
  if (is_empty(firmware_directory)) {
    return bad_argument("oem_do_discovery_with_files needs a firmware directory");
  }
  Setup setup;
  Status status = load_setup(firmware_directory, &setup);
  if (!status.ok()) {
    return status;
  }
  std::string error;
  if (!sim_os::write_file_atomically(report_path, write_report(survey(setup)), &error)) {
    return failure(code::kReportWriteFailed, to_utf8(report_path) + ": " + error);
  }
  return {};
}

struct Job {
  const DescribedAdapter* adapter;
  const DescribedFirmware* firmware;
  int line;
};

// Everything is checked before the first flash, so that a bad report flashes nothing.
Status plan_report(const Setup& setup, const std::vector<ReportAdapter>& report,
                   const std::string& label, std::vector<Job>* jobs) {
  auto mismatch = [&](int line, const std::string& message) {
    return failure(code::kReportInvalid, label + " line " + std::to_string(line) + ": " + message);
  };
  const std::string description_label = to_utf8(setup.description_path);
  // Addresses are unique in a description that parsed.
  std::unordered_map<PciAddress, const DescribedAdapter*, PciAddressHash> by_address;
  for (const DescribedAdapter& adapter : setup.description.adapters) {
    by_address.emplace(adapter.address, &adapter);
  }
  for (const ReportAdapter& listed : report) {
    const auto found = by_address.find(listed.address);
    const DescribedAdapter* adapter = found == by_address.end() ? nullptr : found->second;
    if (adapter == nullptr) {
      return mismatch(listed.line,
                      "no adapter at " + to_string(listed.address) + " in " + description_label);
    }
    if (adapter->pci_ids != listed.pci_ids) {
      return mismatch(listed.line, "the adapter at " + to_string(listed.address) + " has PCI ids " +
                                       to_string(adapter->pci_ids, ':') + ", not " +
                                       to_string(listed.pci_ids, ':'));
    }
    for (const ReportFirmware& firmware : listed.firmware) {
      const DescribedFirmware* described = nullptr;
      for (const DescribedFirmware& candidate : adapter->firmware) {
        if (iequals_ascii(candidate.type, firmware.type)) {
          described = &candidate;
        }
      }
      if (described == nullptr) {
        return mismatch(firmware.line, describe_adapter(*adapter) + " has no firmware type " +
                                           quoted(firmware.type));
      }
      if (!iequals_ascii(described->image, firmware.image)) {
        return mismatch(firmware.line,
                        "the " + described->type + " image of " + describe_adapter(*adapter) +
                            " is " + quoted(described->image) + ", not " + quoted(firmware.image));
      }
      if (!firmware.update) {
        continue;
      }
      const std::u16string image_path = join(setup.directory, to_utf16(described->image));
      if (!sim_os::file_exists(image_path)) {
        return mismatch(firmware.line, "the image file " + to_utf8(image_path) + " does not exist");
      }
      jobs->push_back(Job{adapter, described, firmware.line});
    }
  }
  return {};
}

Status flash_as_reported(const char16_t* report_path, const char16_t* firmware_directory) {
  if (is_empty(report_path)) {
    return failure(code::kReportInvalid, "oem_do_flash_with_file needs a report path");
  }
  if (is_empty(firmware_directory)) {
    return failure(code::kReportInvalid, "oem_do_flash_with_file needs a firmware directory");
  }
  Setup setup;
  Status status = load_setup(firmware_directory, &setup);
  if (!status.ok()) {
    return failure(code::kReportInvalid, status.detail);
  }
  const std::u16string path(report_path);
  const std::string label = to_utf8(path);
  std::string bytes;
  std::string error;
  if (sim_os::read_file(path, kMaxTextFileBytes, &bytes, &error) != sim_os::ReadStatus::kOk) {
    return failure(code::kReportInvalid, label + ": " + error);
  }
  std::vector<ReportAdapter> report;
  status = read_report(bytes, label, &report);
  if (!status.ok()) {
    return status;
  }
  std::vector<Job> jobs;
  status = plan_report(setup, report, label, &jobs);
  if (!status.ok()) {
    return status;
  }
  std::vector<std::string> failed;
  for (const Job& job : jobs) {
    Status flashed = flash_entry(&setup, *job.adapter, *job.firmware,
                                 join(setup.directory, to_utf16(job.firmware->image)), false);
    if (!flashed.ok()) {
      failed.push_back(label + " line " + std::to_string(job.line) + ": " + flashed.detail);
    }
  }
  if (failed.empty()) {
    return {};
  }
  std::string particulars =
      std::to_string(failed.size()) + " of " + std::to_string(jobs.size()) + " failed";
  for (const std::string& line : failed) {
    particulars += "; " + line;
  }
  return failure(code::kReportFlashFailed, particulars);
}

}  // namespace

template <typename Operation>
std::int32_t Simulator::run(Operation operation) {
  Status status;
  try {
    status = operation();
  } catch (const std::bad_alloc&) {
    status = Status{code::kOutOfMemory, std::string()};
  } catch (...) {
    status = Status{code::kInternalError, std::string()};
  }
  if (!status.ok()) {
    last_code_ = status.code;
    last_detail_ = std::move(status.detail);
  }
  return status.code;
}

void Simulator::reset() {
  last_code_ = code::kOk;
  last_detail_.clear();
}

std::int32_t Simulator::get_adapter_info(AdapterInfo* records, std::int32_t* count,
                                         const char16_t* firmware_directory) {
  return run([&] { return list_adapters(records, count, firmware_directory); });
}

std::int32_t Simulator::flash(const char16_t* image_path, std::int32_t force, std::int32_t segment,
                              std::int32_t bus, std::int32_t device, std::int32_t function) {
  return run([&] { return flash_image(image_path, force, segment, bus, device, function); });
}

std::int32_t Simulator::discover(const char16_t* report_path, const char16_t* firmware_directory) {
  return run([&] { return write_discovery_report(report_path, firmware_directory); });
}

std::int32_t Simulator::flash_from_report(const char16_t* report_path,
                                          const char16_t* firmware_directory) {
  // The tool reads only 0, 1 and 2 from this entry point.
  const std::int32_t result =
      run([&] { return flash_as_reported(report_path, firmware_directory); });
  if (result == code::kOk || result == code::kReportInvalid || result == code::kReportFlashFailed) {
    return result;
  }
  // Out of memory or an internal error, which the tool would misread.
  last_code_ = code::kReportInvalid;
  try {
    const char* cause = generic_text(result);
    last_detail_ = failure(code::kReportInvalid, cause != nullptr ? cause : "").detail;
  } catch (...) {
    last_detail_.clear();
  }
  return code::kReportInvalid;
}

const char16_t* Simulator::text_for_code(std::int32_t code) {
  try {
    std::string text;
    if (code == last_code_ && !last_detail_.empty()) {
      text = last_detail_;
    } else if (const char* fixed = generic_text(code)) {
      text = fixed;
    } else {
      text = "Unknown result code " + std::to_string(code);
    }
    text_ = to_utf16(text);
    return text_.c_str();
  } catch (...) {
    return u"Not enough memory in the simulated vendor library";
  }
}

}  // namespace sim
