// The adapter list from the vendor library, and the inventory display (-c). The records are owned
// by an AdapterList; every operation that calls the library is handed the run's vendor::Binding.
#ifndef FLINTMERE_FIRMWARE_ADAPTERS_H_
#define FLINTMERE_FIRMWARE_ADAPTERS_H_

#include <cstdint>
#include <memory>

#include "ui/user_interface.h"
#include "vendor_library/image_name.h"
#include "vendor_library/oem_abi.h"
#include "vendor_library/vendor_binding.h"

namespace firmware {

constexpr uint32_t MAX_FIRMWARE_ENTRIES = OEM_MAX_FIRMWARE_ENTRIES;

// The entries a reader may look at: firmware_count as the library left it, at most 20.
inline uint32_t UsableEntries(const AdapterInfo& adapter) {
  return adapter.firmware_count < MAX_FIRMWARE_ENTRIES ? adapter.firmware_count
                                                       : MAX_FIRMWARE_ENTRIES;
}

// Whether the library names an image file of the firmware folder for the entry: without one
// the image path would be the folder itself, and with a path or a name of only dots and spaces
// it would be another place; such an entry is never offered, flashed or counted as an update.
inline bool NamesAnImage(const FirmwareEntry& entry) {
  return vendor::ClassifyImageName(entry.file_name, OEM_FILE_NAME_CHARS) ==
         vendor::ImageName::kFileName;
}

// The records of one enumeration and how many of them the readers may look at. The records are
// one zero-filled allocation, made here and nowhere else, and released with the list.
class AdapterList {
 public:
  // Releases what the list held and allocates `count` records. False, and an empty list, when
  // they cannot be had: a negative count, one whose byte size does not fit the address space, or
  // no memory. Zero gives a valid, empty array.
  bool Allocate(int32_t count);
  // Allocate, then a copy of `records` as what the readers see; for records made elsewhere.
  bool Assign(const AdapterInfo* records, int32_t count);
  // Null until Allocate succeeds.
  AdapterInfo* records() { return records_.get(); }
  // What the readers may look at: `count` lowered to the records allocated, and never negative.
  void SetCount(int32_t count);

  int32_t count() const { return count_; }
  const AdapterInfo* begin() const { return records_.get(); }
  const AdapterInfo* end() const { return records_.get() + count_; }

 private:
  struct Release {
    void operator()(AdapterInfo* records) const;
  };
  std::unique_ptr<AdapterInfo, Release> records_;
  int32_t allocated_ = 0;
  int32_t count_ = 0;
};

// Two calls of oem_get_adapter_info over `firmware_directory`: the count, then the records into
// `*adapters`. 0, the library's code, or NO_MEMORY_FOR_ADAPTERS.
int32_t EnumerateAdapters(ui::UserInterface* ui, vendor::Binding* binding,
                          const char16_t* firmware_directory, AdapterList* adapters);

// Always 0. Shows at most 20 entries per adapter and leaves the records as the library wrote them.
int32_t ShowInventory(ui::UserInterface* ui, const AdapterList& adapters);

}  // namespace firmware

#endif  // FLINTMERE_FIRMWARE_ADAPTERS_H_
