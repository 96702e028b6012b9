// Values shared by the description, the state file and the report: firmware versions,
// PCI addresses and PCI ids, with the one text form each of them has in every file.
#ifndef FLINTMERE_SIM_MODEL_H_
#define FLINTMERE_SIM_MODEL_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sim {

struct Version {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t build = 0;
};

bool operator==(const Version& a, const Version& b);
bool operator!=(const Version& a, const Version& b);
bool operator<(const Version& a, const Version& b);

// "major.minor.build", decimal.
bool ParseVersion(std::string_view text, Version* version);
std::string ToString(const Version& version);

struct PciAddress {
  std::uint32_t segment = 0;
  std::uint32_t bus = 0;
  std::uint32_t device = 0;
  std::uint32_t function = 0;
};

bool operator==(const PciAddress& a, const PciAddress& b);
bool operator!=(const PciAddress& a, const PciAddress& b);

// For the hash maps that keep duplicate checks and look-ups linear in the size of a file.
struct PciAddressHash {
  std::size_t operator()(const PciAddress& address) const;
};

// "SSSS:BB:DD.F" in hexadecimal, or "BB:DD.F" for segment 0; device 0-1F, function 0-7.
bool ParsePciAddress(std::string_view text, PciAddress* address);
std::string ToString(const PciAddress& address);

// Vendor, device, subsystem vendor and subsystem device id, 16 bits each.
using PciIds = std::array<std::uint32_t, 4>;

// Four hexadecimal ids of up to four digits separated by separator.
bool ParsePciIds(std::string_view text, char separator, PciIds* ids);
std::string ToString(const PciIds& ids, char separator);

}  // namespace sim

#endif  // FLINTMERE_SIM_MODEL_H_
