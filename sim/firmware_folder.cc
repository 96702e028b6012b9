/*
 * Turns a firmware folder into the in-memory Setup that operations work on, and derives from it
 * what is installed and what could be flashed. LoadSetup has to run first: it fills in the paths,
 * the parsed description and the recorded state that the lookups and the survey read. A recorded
 * flash takes precedence over the version in the description. Survey combines both sources with
 * the header of each image file into report rows.
 */
#include "sim/firmware_folder.h"

#include <map>
#include <utility>

#include "sim/image.h"
#include "sim/sim_os.h"
#include "sim/text.h"

namespace sim {
namespace {

// The available version comes from the image itself, so that a newer file dropped into the
// folder is offered at once; an image that cannot be used offers nothing (0.0.0).
void CheckImage(const Setup& setup, const DescribedFirmware& firmware, ReportFirmware* report) {
  std::string bytes;
  std::string ignored;
  ImageHeader header;
  // The error text is dropped because the report row carries only a status word.
  const sim_os::ReadStatus read = sim_os::ReadFile(Join(setup.directory, ToUtf16(firmware.image)),
                                                   kMaxImageBytes, &bytes, &ignored);
  if (read == sim_os::ReadStatus::kNotFound) {
    report->image_status = "missing";
  } else if (read != sim_os::ReadStatus::kOk || !ParseImage(bytes, &header, &ignored)) {
    report->image_status = "damaged";
  } else if (!IEqualsAscii(header.type, firmware.type)) {
    report->image_status = "wrong-type";
  } else {
    report->image_status = "ok";
    report->available = header.version;
  }
}

}  // namespace

// Adds a separator only where one is lacking, so "fw" and "fw/" lead to the same file. An empty
// directory yields the bare name, which is then relative to the current directory.
std::u16string Join(const std::u16string& directory, std::u16string_view name) {
  std::u16string path = directory;
  if (!path.empty() && !sim_os::IsPathSeparator(path.back())) {
    path.push_back(sim_os::kPathSeparator);
  }
  path += name;
  return path;
}

bool IsEmpty(const char16_t* text) {
  return text == nullptr || *text == u'\0';
}

Status BadArgument(const std::string& what) {
  return Failure(code::kBadArgument, what);
}

// The paths are set before anything is read because the failure messages name them. After a
// failure the setup is only partly filled and must not be used.
Status LoadSetup(const std::u16string& directory, Setup* setup) {
  setup->directory = directory;
  setup->description_path = Join(directory, kDescriptionFileName);
  setup->state_path = Join(directory, kStateFileName);

  std::string content;
  std::string error;
  // A missing description is an error like any other failed read, whereas a missing state file
  // below is accepted.
  if (sim_os::ReadFile(setup->description_path, kMaxTextFileBytes, &content, &error) !=
      sim_os::ReadStatus::kOk) {
    return Failure(code::kDescriptionUnreadable, ToUtf8(setup->description_path) + ": " + error);
  }
  Status status = ParseDescription(content, ToUtf8(setup->description_path), &setup->description);
  if (!status.Ok()) {
    return status;
  }

  switch (sim_os::ReadFile(setup->state_path, kMaxTextFileBytes, &content, &error)) {
    case sim_os::ReadStatus::kOk:
      return ParseState(content, ToUtf8(setup->state_path), &setup->state);
    case sim_os::ReadStatus::kNotFound:
      setup->state.clear();  // nothing flashed yet
      return {};
    case sim_os::ReadStatus::kFailed:
      break;
  }
  return Failure(code::kStateUnreadable, ToUtf8(setup->state_path) + ": " + error);
}

// The lookup goes by address and firmware type, so a flash recorded for one port leaves the other
// ports using the same image at their described versions.
Version InstalledVersion(const Setup& setup, const DescribedAdapter& adapter,
                         const DescribedFirmware& firmware) {
  const StateEntry* recorded = FindState(setup.state, adapter.address, firmware.type);
  return recorded != nullptr ? recorded->installed : firmware.installed;
}

// The result points into the description's vector: it stays valid only while that vector is
// neither resized nor destroyed. Null means no adapter has the address.
const DescribedAdapter* FindAdapter(const Description& description, const PciAddress& address) {
  for (const DescribedAdapter& adapter : description.adapters) {
    if (adapter.address == address) {
      return &adapter;
    }
  }
  return nullptr;
}

std::string DescribeAdapter(const DescribedAdapter& adapter) {
  return "adapter " + ToString(adapter.address) + " (" + adapter.name + ")";
}

std::vector<ReportAdapter> Survey(const Setup& setup) {
  // Every firmware entry needs a state lookup, so the index is built once here instead of calling
  // FindState for each.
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
      const StateEntry* recorded = state.Find(described.address, described_firmware.type);
      firmware.installed = recorded != nullptr ? recorded->installed : described_firmware.installed;
      // The type is part of the key because one file can be "ok" for one type and "wrong-type" for
      // another.
      const auto key = std::make_pair(described_firmware.image, described_firmware.type);
      auto image = checked.find(key);
      if (image == checked.end()) {
        // The empty entry goes in first and CheckImage fills it in place, so failed checks are
        // remembered too and a missing file is not tried again.
        image = checked.emplace(key, ReportFirmware()).first;
        CheckImage(setup, described_firmware, &image->second);
      }
      firmware.image_status = image->second.image_status;
      firmware.available = image->second.available;
      // The comparison is strict: installed 1.2.3 against available 1.2.3 is no update. A set
      // kFlagNotSupported bit rules it out whatever the versions are, so flags of 0x3 never give
      // one.
      firmware.update = (described.flags & kFlagNotSupported) == 0 &&
                        firmware.image_status == "ok" && firmware.installed < firmware.available;
      adapter.firmware.push_back(std::move(firmware));
    }
    adapters.push_back(std::move(adapter));
  }
  return adapters;
}

}  // namespace sim
