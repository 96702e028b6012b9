// The adapter description file (FW/adapters.txt): the simulated hardware, one block of
// "key: value" lines per adapter. Its syntax is documented in sim/README.md.
#ifndef FLINTMERE_SIM_DESCRIPTION_H_
#define FLINTMERE_SIM_DESCRIPTION_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sim/model.h"
#include "sim/results.h"

namespace sim {

constexpr std::uint32_t kDefaultFlashDelayMs = 1000;
constexpr std::uint32_t kMaxFlashDelayMs = 600000;
constexpr std::size_t kMaxFirmwarePerAdapter = 20;
constexpr std::uint32_t kFlagNotSupported = 0x00000001u;

struct DescribedFirmware {
  std::string type;
  Version installed;  // as described; a flash recorded in the state file overrides it
  std::string image;  // a plain file name inside the firmware folder
  int line = 0;
};

struct DescribedAdapter {
  std::string name;
  std::string location;
  std::string slot;
  std::string mac;
  PciIds pci_ids{};
  PciAddress address;
  std::uint32_t flags = 0;
  std::int32_t fail_code = 0;  // non-zero: every flash of this adapter returns it
  int fail_line = 0;
  int line = 0;  // of its [adapter] line
  std::vector<DescribedFirmware> firmware;
};

struct Description {
  std::uint32_t flash_delay_ms = kDefaultFlashDelayMs;
  std::vector<DescribedAdapter> adapters;
};

// Parses the content of a description file. file_label names the file in messages; a
// malformed file yields code::kDescriptionMalformed naming the file and the line.
Status ParseDescription(std::string_view content, const std::string& file_label,
                        Description* description);

// True for a name that stays inside the firmware folder on every system: no separators,
// no drive, no characters Windows forbids, not "." or "..".
bool IsPlainFileName(std::string_view name);

}  // namespace sim

#endif  // FLINTMERE_SIM_DESCRIPTION_H_
