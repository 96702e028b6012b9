#include "vendor_library/entry_points.h"

#include <cstring>

#include "platform/libraries.h"

namespace vendor {

namespace {

// The lookup hands back an untyped address; each field is a plain function pointer.
template <typename Fn>
void LookUp(void* library, unsigned which, unsigned bit, const char* name, Fn* field) {
  if ((which & bit) == 0) {
    return;
  }
  void* address = platform::FindExport(library, name);
  static_assert(sizeof(Fn) == sizeof(address), "entry points are plain pointers");
  std::memcpy(field, &address, sizeof(address));
}

}  // namespace

void LookUpEntryPoints(void* library, unsigned which, EntryPoints* e) {
  LookUp(library, which, kInitialize, "oem_initialize", &e->initialize);
  LookUp(library, which, kUninitialize, "oem_uninitialize", &e->uninitialize);
  LookUp(library, which, kGetAdapterInfo, "oem_get_adapter_info", &e->get_adapter_info);
  LookUp(library, which, kDoFullFlashPci, "oem_do_full_flash_PCI", &e->do_full_flash_PCI);
  LookUp(library, which, kDoDiscoveryWithFiles, "oem_do_discovery_with_files",
         &e->do_discovery_with_files);
  LookUp(library, which, kDoFlashWithFile, "oem_do_flash_with_file", &e->do_flash_with_file);
  LookUp(library, which, kTextForErrorCode, "oem_text_for_error_code", &e->text_for_error_code);
}

}  // namespace vendor
