/*
 * Fills an EntryPoints value by asking a loaded library for each export the caller selected.
 * LookUpEntryPoints pairs every bit with its field, and LookUp turns the bit into a name through
 * EntryPointName and stores the address found. A new entry point needs its bit, its name and its
 * line here.
 */
#include "vendor_library/entry_points.h"

#include <cstring>

#include "platform/libraries.h"

namespace vendor {

namespace {

// The lookup hands back an untyped address; each field is a plain function pointer.
template <typename Fn>
void LookUp(void* library, unsigned which, EntryPointBits bit, Fn* field) {
  // A bit not asked for leaves its field alone, so an earlier lookup's result survives a partial
  // one.
  if ((which & bit) == 0) {
    return;
  }
  void* address = platform::FindExport(library, EntryPointName(bit));
  static_assert(sizeof(Fn) == sizeof(address), "entry points are plain pointers");
  // Copying the bytes avoids a cast between object and function pointers; the assertion above
  // ensures that the sizes match.
  std::memcpy(field, &address, sizeof(address));
}

}  // namespace

const char* EntryPointName(EntryPointBits bit) {
  switch (bit) {
    case kInitialize:
      return "oem_initialize";
    case kUninitialize:
      return "oem_uninitialize";
    case kGetAdapterInfo:
      return "oem_get_adapter_info";
    case kDoFullFlashPci:
      return "oem_do_full_flash_PCI";
    case kDoDiscoveryWithFiles:
      return "oem_do_discovery_with_files";
    case kDoFlashWithFile:
      return "oem_do_flash_with_file";
    case kTextForErrorCode:
      return "oem_text_for_error_code";
    // The full mask names no single export, so it ends in null, as does a combination of bits such
    // as 3.
    case kAllEntryPoints:
      break;
  }
  return nullptr;
}

void LookUpEntryPoints(void* library, unsigned which, EntryPoints* e) {
  LookUp(library, which, kInitialize, &e->initialize);
  LookUp(library, which, kUninitialize, &e->uninitialize);
  LookUp(library, which, kGetAdapterInfo, &e->get_adapter_info);
  LookUp(library, which, kDoFullFlashPci, &e->do_full_flash_PCI);
  LookUp(library, which, kDoDiscoveryWithFiles, &e->do_discovery_with_files);
  LookUp(library, which, kDoFlashWithFile, &e->do_flash_with_file);
  LookUp(library, which, kTextForErrorCode, &e->text_for_error_code);
}

}  // namespace vendor
