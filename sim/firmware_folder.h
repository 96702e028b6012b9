// The firmware folder as every operation of the library starts from it: the description and
// the recorded flashes read afresh, and the survey of what each image offers.
#ifndef FLINTMERE_SIM_FIRMWARE_FOLDER_H_
#define FLINTMERE_SIM_FIRMWARE_FOLDER_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "sim/description.h"
#include "sim/report.h"
#include "sim/results.h"
#include "sim/state.h"

namespace sim {

constexpr char16_t kDescriptionFileName[] = u"adapters.txt";
constexpr char16_t kStateFileName[] = u"state.txt";
constexpr std::size_t kMaxTextFileBytes = 16u * 1024u * 1024u;

std::u16string Join(const std::u16string& directory, std::u16string_view name);
bool IsEmpty(const char16_t* text);
Status BadArgument(const std::string& what);

// What every operation starts from: the description and the recorded flashes.
struct Setup {
  std::u16string directory;
  std::u16string description_path;
  std::u16string state_path;
  Description description;
  State state;
};

Status LoadSetup(const std::u16string& directory, Setup* setup);

Version InstalledVersion(const Setup& setup, const DescribedAdapter& adapter,
                         const DescribedFirmware& firmware);
const DescribedAdapter* FindAdapter(const Description& description, const PciAddress& address);
std::string DescribeAdapter(const DescribedAdapter& adapter);

// Every described adapter with its installed versions and what its images offer, in the
// shape of a report.
std::vector<ReportAdapter> Survey(const Setup& setup);

}  // namespace sim

#endif  // FLINTMERE_SIM_FIRMWARE_FOLDER_H_
