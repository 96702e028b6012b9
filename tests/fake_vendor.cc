#include "tests/fake_vendor.h"

#include <cstdlib>

#include "platform/utf8.h"

namespace testing_support {

namespace {

// A null argument is recorded as a visible marker, so a test can tell it from an empty string.
std::string Text(const char16_t* text) {
  return text ? platform::Utf16ToUtf8(text) : "(null)";
}

int32_t OEM_CALL Initialize() {
  Vendor().calls.push_back("initialize");
  return 0;
}

int32_t OEM_CALL Uninitialize() {
  Vendor().calls.push_back("uninitialize");
  return 0;
}

int32_t OEM_CALL GetAdapterInfo(AdapterInfo* records, int32_t* count, const oem_char*) {
  FakeVendor& vendor = Vendor();
  vendor.calls.push_back("get_adapter_info");
  if (records == nullptr) {
    *count = vendor.count;
    return vendor.count_result;
  }
  if (vendor.fill) {
    vendor.fill(records, *count);
  }
  *count = vendor.filled;
  return vendor.records_result;
}

int32_t OEM_CALL DoFullFlashPci(const oem_char* image_path, int32_t force, int32_t segment,
                                int32_t bus, int32_t device, int32_t function) {
  FakeVendor& vendor = Vendor();
  vendor.calls.push_back("flash " + Text(image_path) + " force=" + std::to_string(force) + " " +
                         std::to_string(segment) + ":" + std::to_string(bus) + ":" +
                         std::to_string(device) + "." + std::to_string(function));
  vendor.flashed.push_back(image_path);
  if (vendor.flash_results.empty()) {
    return 0;
  }
  int32_t result = vendor.flash_results.front();
  vendor.flash_results.pop_front();
  return result;
}

int32_t OEM_CALL DoDiscoveryWithFiles(const oem_char* report, const oem_char*) {
  Vendor().calls.push_back("discovery " + Text(report));
  return Vendor().discovery_result;
}

int32_t OEM_CALL DoFlashWithFile(const oem_char* report, const oem_char*) {
  Vendor().calls.push_back("flash_with_file " + Text(report));
  return Vendor().flash_with_file_result;
}

const oem_char* OEM_CALL TextForErrorCode(int32_t code) {
  FakeVendor& vendor = Vendor();
  if (vendor.unterminated_text) {
    return vendor.unterminated.data();
  }
  if (vendor.null_text) {
    return nullptr;
  }
  if (vendor.text) {
    return vendor.text->c_str();
  }
  vendor.given_text = u"text " + platform::Utf8ToUtf16(std::to_string(code));
  return vendor.given_text.c_str();
}

}  // namespace

FakeVendor& Vendor() {
  static FakeVendor vendor;
  return vendor;
}

// One binding serves the whole process; a test varies its behaviour through Vendor(), whose fields
// the functions read at each call.
vendor::Binding* FakeBinding() {
  static vendor::Binding binding(
      vendor::EntryPoints{Initialize, Uninitialize, GetAdapterInfo, DoFullFlashPci,
                          DoDiscoveryWithFiles, DoFlashWithFile, TextForErrorCode},
      u"fake-vendor");
  return &binding;
}

firmware::AdapterList MakeAdapterList(const std::vector<AdapterInfo>& records) {
  firmware::AdapterList list;
  if (!list.Assign(records.data(), static_cast<int32_t>(records.size()))) {
    std::abort();
  }
  return list;
}

}  // namespace testing_support
