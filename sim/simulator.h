// The simulated vendor library behind the seven entry points. Every call reads the
// firmware folder afresh (adapters.txt, state.txt and the images), so that files edited or
// dropped in between calls take effect at once; the only thing kept between calls is the
// detail text of the last failure.
#ifndef FLINTMERE_SIM_SIMULATOR_H_
#define FLINTMERE_SIM_SIMULATOR_H_

#include <cstdint>
#include <string>

#include "sim/results.h"
#include "vendor_library/oem_abi.h"

namespace sim {

// Not thread safe: the tool calls its vendor library from one thread.
class Simulator {
 public:
  // oem_initialize and oem_uninitialize: forget the last failure.
  void Reset();

  std::int32_t GetAdapterInfo(AdapterInfo* records, std::int32_t* count,
                              const char16_t* firmware_directory);
  std::int32_t Flash(const char16_t* image_path, std::int32_t force, std::int32_t segment,
                     std::int32_t bus, std::int32_t device, std::int32_t function);
  std::int32_t Discover(const char16_t* report_path, const char16_t* firmware_directory);
  std::int32_t FlashFromReport(const char16_t* report_path, const char16_t* firmware_directory);

  // Never null; valid until the next call on this object.
  const char16_t* TextForCode(std::int32_t code);

 private:
  template <typename Operation>
  std::int32_t Run(Operation operation);

  std::int32_t last_code_ = code::kOk;
  std::string last_detail_;
  std::u16string text_;
};

}  // namespace sim

#endif  // FLINTMERE_SIM_SIMULATOR_H_
