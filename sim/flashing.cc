// Flashing one image, and every image a discovery report selects.
#include <string>
#include <unordered_map>
#include <vector>

#include "sim/firmware_folder.h"
#include "sim/image.h"
#include "sim/operations.h"
#include "sim/sim_os.h"
#include "sim/text.h"

namespace sim {
namespace {

// The "fail" marker: the write itself goes wrong, after taking its usual time.
Status SimulatedFailure(const Setup& setup, const DescribedAdapter& adapter) {
  // The delay comes before the result, so a caller waits as long for a simulated failure as for a
  // successful write.
  sim_os::SleepMs(setup.description.flash_delay_ms);
  Status status;
  // The number from the description is passed on unchanged: a fail code of 7 makes the flash
  // return 7.
  status.code = adapter.fail_code;
  status.detail = "Simulated flash failure (code " + std::to_string(adapter.fail_code) +
                  "): " + DescribeAdapter(adapter) + " fails every flash as " +
                  ToUtf8(setup.description_path) + " line " + std::to_string(adapter.fail_line) +
                  " asks";
  return status;
}

// Takes one image through all checks and then "writes" it, which means recording the new version
// in the state file. Failed checks return at once; only a real attempt or a simulated failure
// costs the flash delay. On success setup->state is updated as well, so later calls with the same
// setup see the flash.
Status FlashEntry(Setup* setup, const DescribedAdapter& adapter, const DescribedFirmware& firmware,
                  const std::u16string& image_path, bool force) {
  // Tested before the image is opened, so a marked adapter returns its own code even when the
  // image is missing or damaged.
  if (adapter.fail_code != 0) {
    return SimulatedFailure(*setup, adapter);
  }
  const std::string image_label = ToUtf8(image_path);
  std::string bytes;
  std::string error;
  if (sim_os::ReadFile(image_path, kMaxImageBytes, &bytes, &error) != sim_os::ReadStatus::kOk) {
    return Failure(code::kImageUnreadable, image_label + ": " + error);
  }
  ImageHeader header;
  if (!ParseImage(bytes, &header, &error)) {
    return Failure(code::kImageDamaged, image_label + ": " + error);
  }
  const std::string target = firmware.type + " of " + DescribeAdapter(adapter);
  if (!IEqualsAscii(header.type, firmware.type)) {
    return Failure(code::kImageWrongType, image_label + " is a " + Quoted(header.type) +
                                              " image, not one for the " + target);
  }
  // Read from the current state rather than from the description, so flashes made earlier with
  // this setup count.
  const Version installed = InstalledVersion(*setup, adapter, firmware);
  // Without force both equal and older images are refused: with 2.1.0 installed, 2.1.0 and 2.0.9
  // fail and 2.1.1 passes. Force skips only this test; the checksum and type checks above still
  // apply.
  if (!force && !(installed < header.version)) {
    return Failure(code::kImageNotNewer, image_label + " holds version " +
                                             ToString(header.version) + " and the " + target +
                                             " has " + ToString(installed) +
                                             " installed; force the update to write it anyway");
  }
  sim_os::SleepMs(setup->description.flash_delay_ms);
  // The change is made on a copy and adopted only after the file is written. Changing setup->state
  // directly would, after a failed write, leave memory claiming a flash the file does not have,
  // and the next successful write would save it.
  State next = setup->state;
  RecordState(&next, adapter.address, firmware.type, header.version);
  if (!sim_os::WriteFileAtomically(setup->state_path, FormatState(next), &error)) {
    return Failure(code::kStateWriteFailed, ToUtf8(setup->state_path) + ": " + error);
  }
  setup->state = std::move(next);
  return {};
}

// One selected flash. The pointers refer into the Setup's description, which must stay unmodified
// while jobs exist; FlashEntry respects this by changing only the state. The line is that of the
// firmware entry in the report, kept for messages.
struct Job {
  const DescribedAdapter* adapter;
  const DescribedFirmware* firmware;
  int line;
};

// Everything is checked before the first flash, so that a bad report flashes nothing.
Status PlanReport(const Setup& setup, const std::vector<ReportAdapter>& report,
                  const std::string& label, std::vector<Job>* jobs) {
  // Every refusal during planning shares one code and names the report's line, so the caller can
  // find the entry to correct.
  auto mismatch = [&](int line, const std::string& message) {
    return Failure(code::kReportInvalid, label + " line " + std::to_string(line) + ": " + message);
  };
  const std::string description_label = ToUtf8(setup.description_path);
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
                      "no adapter at " + ToString(listed.address) + " in " + description_label);
    }
    // A matching address is not enough: a different card may sit there now, and its PCI ids show
    // that the report describes other hardware.
    if (adapter->pci_ids != listed.pci_ids) {
      return mismatch(listed.line, "the adapter at " + ToString(listed.address) + " has PCI ids " +
                                       ToString(adapter->pci_ids, ':') + ", not " +
                                       ToString(listed.pci_ids, ':'));
    }
    // Type and image name are checked for every listed entry, including those not selected for
    // update, so a stale entry refuses the whole report.
    for (const ReportFirmware& firmware : listed.firmware) {
      const DescribedFirmware* described = nullptr;
      for (const DescribedFirmware& candidate : adapter->firmware) {
        if (IEqualsAscii(candidate.type, firmware.type)) {
          described = &candidate;
        }
      }
      if (described == nullptr) {
        return mismatch(firmware.line, DescribeAdapter(*adapter) + " has no firmware type " +
                                           Quoted(firmware.type));
      }
      if (!IEqualsAscii(described->image, firmware.image)) {
        return mismatch(firmware.line,
                        "the " + described->type + " image of " + DescribeAdapter(*adapter) +
                            " is " + Quoted(described->image) + ", not " + Quoted(firmware.image));
      }
      // Only selected entries need their image, so a missing file matters from here on and not for
      // entries that are skipped.
      if (!firmware.update) {
        continue;
      }
      // Built from the description's spelling. The comparison above ignores case, so the report's
      // spelling might not open the file on a case-sensitive system.
      const std::u16string image_path = Join(setup.directory, ToUtf16(described->image));
      // Only existence is tested at this stage. A damaged or outdated image is found later by
      // FlashEntry and fails its own job, not the whole report.
      if (!sim_os::FileExists(image_path)) {
        return mismatch(firmware.line, "the image file " + ToUtf8(image_path) + " does not exist");
      }
      jobs->push_back(Job{adapter, described, firmware.line});
    }
  }
  return {};
}

}  // namespace

Status FlashImage(const char16_t* image_path, std::int32_t force, std::int32_t segment,
                  std::int32_t bus, std::int32_t device, std::int32_t function) {
  if (IsEmpty(image_path)) {
    return BadArgument("oem_do_full_flash_PCI needs an image path");
  }
  // The image path is the firmware folder and the image's file name.
  const std::u16string path(image_path);
  // Walks back to the position just after the last separator. For "fw/card.bin" it ends at 3,
  // giving the directory "fw" and the file name "card.bin".
  std::size_t separator = path.size();
  while (separator > 0 && !sim_os::IsPathSeparator(path[separator - 1])) {
    --separator;
  }
  // A path without a separator means the current directory. In "/card.bin" the separator is itself
  // the directory and is kept; otherwise the trailing one is dropped.
  const std::u16string directory = separator == 0   ? std::u16string(u".")
                                   : separator == 1 ? path.substr(0, 1)
                                                    : path.substr(0, separator - 1);
  const std::string file_name = ToUtf8(std::u16string_view(path).substr(separator));

  Setup setup;
  Status status = LoadSetup(directory, &setup);
  if (!status.Ok()) {
    return status;
  }
  const DescribedAdapter* adapter = nullptr;
  // Starts out as the raw numbers, because negative parts cannot be put into a PciAddress and the
  // message below still has to show them.
  std::string address_text = "segment " + std::to_string(segment) + ", bus " + std::to_string(bus) +
                             ", device " + std::to_string(device) + ", function " +
                             std::to_string(function);
  // Negative parts are kept from the casts, which would turn -1 into 4294967295 and search for an
  // address the caller never gave.
  if (segment >= 0 && bus >= 0 && device >= 0 && function >= 0) {
    PciAddress address;
    address.segment = static_cast<std::uint32_t>(segment);
    address.bus = static_cast<std::uint32_t>(bus);
    address.device = static_cast<std::uint32_t>(device);
    address.function = static_cast<std::uint32_t>(function);
    adapter = FindAdapter(setup.description, address);
    address_text = ToString(address);
  }
  if (adapter == nullptr) {
    return Failure(code::kUnknownAddress,
                   "no adapter at " + address_text + " in " + ToUtf8(setup.description_path));
  }
  // FlashEntry makes the same test, but doing it here too lets a marked adapter fail with its own
  // code even when the image is not listed for it.
  if (adapter->fail_code != 0) {
    return SimulatedFailure(setup, *adapter);
  }
  std::string images;
  for (const DescribedFirmware& firmware : adapter->firmware) {
    if (IEqualsAscii(firmware.image, file_name)) {
      return FlashEntry(&setup, *adapter, firmware, path, force != 0);
    }
    // Collected only for the failure message, so it lists every image of the adapter when none
    // matched.
    images += (images.empty() ? "" : ", ") + firmware.image;
  }
  return Failure(code::kImageNotOfAdapter,
                 Quoted(file_name) + " is not listed for " + DescribeAdapter(*adapter) + " in " +
                     ToUtf8(setup.description_path) +
                     (images.empty() ? "; it has no firmware" : "; its images are " + images));
}

Status FlashAsReported(const char16_t* report_path, const char16_t* firmware_directory) {
  if (IsEmpty(report_path)) {
    return Failure(code::kReportInvalid, "oem_do_flash_with_file needs a report path");
  }
  if (IsEmpty(firmware_directory)) {
    return Failure(code::kReportInvalid, "oem_do_flash_with_file needs a firmware directory");
  }
  Setup setup;
  Status status = LoadSetup(firmware_directory, &setup);
  if (!status.Ok()) {
    // Setup problems are returned under the report's code; only the detail text tells that the
    // description or the state was at fault.
    return Failure(code::kReportInvalid, status.detail);
  }
  const std::u16string path(report_path);
  const std::string label = ToUtf8(path);
  std::string bytes;
  std::string error;
  if (sim_os::ReadFile(path, kMaxTextFileBytes, &bytes, &error) != sim_os::ReadStatus::kOk) {
    return Failure(code::kReportInvalid, label + ": " + error);
  }
  std::vector<ReportAdapter> report;
  status = ReadReport(bytes, label, &report);
  if (!status.Ok()) {
    return status;
  }
  std::vector<Job> jobs;
  status = PlanReport(setup, report, label, &jobs);
  if (!status.Ok()) {
    return status;
  }
  std::vector<std::string> failed;
  // A failed job does not stop the ones after it. All jobs share one setup, so each state write
  // also contains the flashes recorded before it. Force is off, so an image that is not newer by
  // now counts as failed.
  for (const Job& job : jobs) {
    Status flashed = FlashEntry(&setup, *job.adapter, *job.firmware,
                                Join(setup.directory, ToUtf16(job.firmware->image)), false);
    if (!flashed.Ok()) {
      failed.push_back(label + " line " + std::to_string(job.line) + ": " + flashed.detail);
    }
  }
  // Also reached when the report selected nothing: no jobs means success with no state written.
  if (failed.empty()) {
    return {};
  }
  // Reads like "2 of 5 failed", followed by each failure with its report line. The individual
  // codes are replaced by a single one.
  std::string particulars =
      std::to_string(failed.size()) + " of " + std::to_string(jobs.size()) + " failed";
  for (const std::string& line : failed) {
    particulars += "; " + line;
  }
  return Failure(code::kReportFlashFailed, particulars);
}

}  // namespace sim
