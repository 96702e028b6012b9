#include "vendor_library/vendor_binding.h"

#include <cstring>
#include <string>

#include "base/file_locations.h"
#include "platform/crash.h"
#include "platform/libraries.h"

namespace vendor {

namespace {

void* g_library = nullptr;
std::u16string g_path;
EntryPointSlots g_slots;

// Each slot is a function pointer; the lookup hands back an untyped address.
template <typename Fn>
bool Resolve(const char* name, Fn* slot) {
  void* address = nullptr;
  std::memcpy(&address, slot, sizeof(address));
  bool found = ResolveEntryPoint(name, &address);
  static_assert(sizeof(Fn) == sizeof(void*), "entry point pointers are plain pointers");
  std::memcpy(slot, &address, sizeof(address));
  return found;
}

template <typename Fn>
bool Bound(const char* name, Fn* slot) {
  return *slot != nullptr || Resolve(name, slot);
}

}  // namespace

int32_t FindVendorLibrary(LibrarySearch* report) {
  if (g_library == nullptr) {
    LibrarySearch search = SearchFolder(base::GetProgramFolder());
    g_library = search.library;
    g_path = search.path;
    if (report != nullptr) {
      *report = search;
    }
  } else if (report != nullptr) {
    *report = LibrarySearch();
    report->outcome = LibrarySearch::Outcome::kBound;
    report->library = g_library;
    report->path = g_path;
  }
  return g_library != nullptr ? 0 : base::VENDOR_NOT_AVAILABLE;
}

bool ResolveEntryPoint(const char* name, void** slot) {
  if (g_library == nullptr && FindVendorLibrary() != 0) {
    return false;
  }
  *slot = platform::FindExport(g_library, name);
  return *slot != nullptr;
}

void oem_initialize() {
  if (Bound("oem_initialize", &g_slots.initialize)) {
    platform::VendorCallScope call;
    g_slots.initialize();
  }
}

void oem_uninitialize() {
  if (Bound("oem_uninitialize", &g_slots.uninitialize)) {
    platform::VendorCallScope call;
    g_slots.uninitialize();
  }
}

int32_t oem_get_adapter_info(AdapterInfo* records, int32_t* count,
                             const char16_t* firmware_directory) {
  if (!Bound("oem_get_adapter_info", &g_slots.get_adapter_info)) {
    return base::VENDOR_NOT_AVAILABLE;
  }
  platform::VendorCallScope call;
  return g_slots.get_adapter_info(records, count, firmware_directory);
}

int32_t oem_do_full_flash_PCI(const char16_t* image_path, bool force, uint32_t segment,
                              uint32_t bus, uint32_t device, uint32_t function) {
  if (!Bound("oem_do_full_flash_PCI", &g_slots.do_full_flash_PCI)) {
    return base::VENDOR_NOT_AVAILABLE;
  }
  platform::VendorCallScope call;
  return g_slots.do_full_flash_PCI(image_path, force ? 1 : 0, static_cast<int32_t>(segment),
                                   static_cast<int32_t>(bus), static_cast<int32_t>(device),
                                   static_cast<int32_t>(function));
}

int32_t oem_do_discovery_with_files(const char16_t* report_path,
                                    const char16_t* firmware_directory) {
  if (!Bound("oem_do_discovery_with_files", &g_slots.do_discovery_with_files)) {
    return base::VENDOR_NOT_AVAILABLE;
  }
  platform::VendorCallScope call;
  return g_slots.do_discovery_with_files(report_path, firmware_directory);
}

int32_t oem_do_flash_with_file(const char16_t* report_path, const char16_t* firmware_directory) {
  if (!Bound("oem_do_flash_with_file", &g_slots.do_flash_with_file)) {
    return base::VENDOR_NOT_AVAILABLE;
  }
  platform::VendorCallScope call;
  return g_slots.do_flash_with_file(report_path, firmware_directory);
}

const char16_t* oem_text_for_error_code(int32_t code) {
  if (!Bound("oem_text_for_error_code", &g_slots.text_for_error_code)) {
    return nullptr;
  }
  platform::VendorCallScope call;
  return g_slots.text_for_error_code(code);
}

}  // namespace vendor
