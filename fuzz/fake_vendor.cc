/*
 * Stands in for the vendor library with functions that answer from one shared VendorScript.
 * ScriptedBinding wraps them once, and each call looks the script up again, so assigning a new
 * script to Vendor() changes later answers without rebuilding the binding.
 */
#include "fuzz/fake_vendor.h"

#include <algorithm>
#include <cstdlib>

namespace fuzz {

namespace {

int32_t OEM_CALL Initialize() {
  return 0;
}

int32_t OEM_CALL Uninitialize() {
  return 0;
}

// Null `records` asks for the count alone. Otherwise `fill` receives the caller's count, which is
// then overwritten with `filled`; the two may differ, so a script can report more or fewer records
// than were asked for.
int32_t OEM_CALL GetAdapterInfo(AdapterInfo* records, int32_t* count, const oem_char*) {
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

int32_t OEM_CALL DoFullFlashPci(const oem_char* image_path, int32_t, int32_t, int32_t, int32_t,
                                int32_t) {
  Vendor().flashed.push_back(image_path);
  if (Vendor().flash_results.empty()) {
    return 0;
  }
  int32_t result = Vendor().flash_results.front();
  Vendor().flash_results.pop_front();
  return result;
}

int32_t OEM_CALL DoDiscoveryWithFiles(const oem_char*, const oem_char*) {
  return Vendor().report_result;
}

int32_t OEM_CALL DoFlashWithFile(const oem_char*, const oem_char*) {
  return Vendor().report_result;
}

// `unterminated_text` takes precedence over `null_text`. The pointer refers to the script's own
// storage, so replacing the script can invalidate it.
const oem_char* OEM_CALL TextForErrorCode(int32_t) {
  if (Vendor().unterminated_text) {
    return Vendor().unterminated.data();
  }
  return Vendor().null_text ? nullptr : Vendor().text.c_str();
}

}  // namespace

VendorScript& Vendor() {
  static VendorScript script;
  return script;
}

vendor::Binding* ScriptedBinding() {
  static vendor::Binding binding(
      vendor::EntryPoints{Initialize, Uninitialize, GetAdapterInfo, DoFullFlashPci,
                          DoDiscoveryWithFiles, DoFlashWithFile, TextForErrorCode},
      u"fuzz-vendor");
  return &binding;
}

firmware::AdapterList MakeAdapterList(const std::vector<AdapterInfo>& records) {
  firmware::AdapterList list;
  if (!list.Assign(records.data(), static_cast<int32_t>(records.size()))) {
    std::abort();
  }
  return list;
}

}  // namespace fuzz
