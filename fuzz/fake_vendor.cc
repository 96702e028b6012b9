#include "fuzz/fake_vendor.h"

#include "vendor_library/vendor_binding.h"

namespace fuzz {

VendorScript& Vendor() {
  static VendorScript script;
  return script;
}

}  // namespace fuzz

namespace vendor {

using fuzz::Vendor;

int32_t FindVendorLibrary(LibrarySearch* report) {
  if (report != nullptr) {
    report->outcome = LibrarySearch::Outcome::kBound;
    report->path = u"fuzz-vendor";
  }
  return 0;
}
bool ResolveEntryPoint(const char*, void**) {
  return false;
}
void oem_initialize() {}
void oem_uninitialize() {}

int32_t oem_get_adapter_info(AdapterInfo* records, int32_t* count, const char16_t*) {
  if (records == nullptr) {
    *count = Vendor().count;
    return Vendor().count_result;
  }
  if (Vendor().fill) {
    Vendor().fill(records, *count);
  }
  *count = Vendor().filled;
  return Vendor().records_result;
}

int32_t oem_do_full_flash_PCI(const char16_t* image_path, bool, uint32_t, uint32_t, uint32_t,
                              uint32_t) {
  Vendor().flashed.push_back(image_path);
  if (Vendor().flash_results.empty()) {
    return 0;
  }
  int32_t result = Vendor().flash_results.front();
  Vendor().flash_results.pop_front();
  return result;
}

int32_t oem_do_discovery_with_files(const char16_t*, const char16_t*) {
  return Vendor().report_result;
}

int32_t oem_do_flash_with_file(const char16_t*, const char16_t*) {
  return Vendor().report_result;
}

const char16_t* oem_text_for_error_code(int32_t) {
  if (Vendor().unterminated_text) {
    return Vendor().unterminated.data();
  }
  return Vendor().null_text ? nullptr : Vendor().text.c_str();
}

}  // namespace vendor
