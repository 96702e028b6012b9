// The seven entry points of one loaded library, as a value: looked up by their exported names in
// one place, and shared by the tool's binding, the conformance checker and the fakes of the tests.
#ifndef FLINTMERE_VENDOR_ENTRY_POINTS_H_
#define FLINTMERE_VENDOR_ENTRY_POINTS_H_

#include "vendor_library/oem_abi.h"

namespace vendor {

// Null where the library does not export the entry point.
struct EntryPoints {
  oem_initialize_fn initialize = nullptr;
  oem_uninitialize_fn uninitialize = nullptr;
  oem_get_adapter_info_fn get_adapter_info = nullptr;
  oem_do_full_flash_PCI_fn do_full_flash_PCI = nullptr;
  oem_do_discovery_with_files_fn do_discovery_with_files = nullptr;
  oem_do_flash_with_file_fn do_flash_with_file = nullptr;
  oem_text_for_error_code_fn text_for_error_code = nullptr;
};

// One bit per entry point, to look up some of them.
enum EntryPointBits : unsigned {
  kInitialize = 1u << 0,
  kUninitialize = 1u << 1,
  kGetAdapterInfo = 1u << 2,
  kDoFullFlashPci = 1u << 3,
  kDoDiscoveryWithFiles = 1u << 4,
  kDoFlashWithFile = 1u << 5,
  kTextForErrorCode = 1u << 6,
  kAllEntryPoints = (1u << 7) - 1,
};

// The exported name of one entry point.
const char* EntryPointName(EntryPointBits bit);

// Looks the entry points of `which` up in `library` (a handle from platform::LoadLibraryByPath)
// and stores each outcome, found or null, in its field of `*entry_points`; the other fields stay
// as they are.
void LookUpEntryPoints(void* library, unsigned which, EntryPoints* entry_points);

inline EntryPoints LookUpEntryPoints(void* library) {
  EntryPoints entry_points;
  LookUpEntryPoints(library, kAllEntryPoints, &entry_points);
  return entry_points;
}

}  // namespace vendor

#endif  // FLINTMERE_VENDOR_ENTRY_POINTS_H_
