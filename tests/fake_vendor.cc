// Scripted stand-in for the vendor binding, for the in-process tests of the modes.
#include <string>

#include "platform/utf8.h"
#include "tests/test_support.h"
#include "vendor_library/vendor_binding.h"

namespace testing_support {

FakeVendor& Vendor() {
  static FakeVendor vendor;
  return vendor;
}

}  // namespace testing_support

namespace vendor {

using testing_support::Vendor;

namespace {
std::string Text(const char16_t* text) {
  return text ? platform::Utf16ToUtf8(text) : "(null)";
}
}  // namespace

int32_t FindVendorLibrary(LibrarySearch* report) {
  if (report != nullptr) {
    report->outcome = LibrarySearch::Outcome::kBound;
    report->path = u"fake-vendor";
  }
  return 0;
}
bool ResolveEntryPoint(const char*, void**) {
  return false;
}
void oem_initialize() {
  Vendor().calls.push_back("initialize");
}
void oem_uninitialize() {
  Vendor().calls.push_back("uninitialize");
}

int32_t oem_get_adapter_info(AdapterInfo*, int32_t* count, const char16_t*) {
  Vendor().calls.push_back("get_adapter_info");
  *count = 0;
  return 0;
}

int32_t oem_do_full_flash_PCI(const char16_t* image_path, bool force, uint32_t segment,
                              uint32_t bus, uint32_t device, uint32_t function) {
  Vendor().calls.push_back("flash " + Text(image_path) + " force=" + (force ? "1" : "0") + " " +
                           std::to_string(segment) + ":" + std::to_string(bus) + ":" +
                           std::to_string(device) + "." + std::to_string(function));
  if (Vendor().flash_results.empty()) {
    return 0;
  }
  int32_t result = Vendor().flash_results.front();
  Vendor().flash_results.pop_front();
  return result;
}

int32_t oem_do_discovery_with_files(const char16_t* report, const char16_t*) {
  Vendor().calls.push_back("discovery " + Text(report));
  return Vendor().discovery_result;
}

int32_t oem_do_flash_with_file(const char16_t* report, const char16_t*) {
  Vendor().calls.push_back("flash_with_file " + Text(report));
  return Vendor().flash_with_file_result;
}

const char16_t* oem_text_for_error_code(int32_t code) {
  Vendor().text = u"text " + platform::Utf8ToUtf16(std::to_string(code));
  return Vendor().text.c_str();
}

}  // namespace vendor
