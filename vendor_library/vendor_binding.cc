/*
 * Stands between the program and the vendor library, finding the library on demand and turning an
 * absent library or export into a fixed answer. Each wrapper asks Bound for its slot, which may
 * run the search through Find and then look up that one export. Only with the slot filled does the
 * wrapper open a VendorCallScope under the entry point's name and make the call. A filled slot is
 * used directly from then on.
 */
#include "vendor_library/vendor_binding.h"

#include "base/file_locations.h"
#include "platform/crash.h"

namespace vendor {

LibrarySearch SearchProgramFolder() {
  return SearchFolder(base::GetProgramFolder());
}

Binding::Binding(LibrarySearch (*search)()) : search_(search) {}

// The null search_ marks a binding whose slots are final, and bound_ starts true so that Find
// returns 0 without calling it. path must not be null, because a string is built from it.
Binding::Binding(const EntryPoints& entry_points, const char16_t* path)
    : search_(nullptr), path_(path), bound_(true), slots_(entry_points) {}

int32_t Binding::Find(LibrarySearch* report) {
  if (!bound_) {
    LibrarySearch search = search_();
    library_ = search.library;
    path_ = search.path;
    // The handle alone decides, not the outcome, so a search that returns no handle leaves the
    // next call free to search again.
    bound_ = library_ != nullptr;
    if (report != nullptr) {
      *report = search;
    }
  } else if (report != nullptr) {
    *report = LibrarySearch();
    report->outcome = LibrarySearch::Outcome::kBound;
    // Null when the entry points were given at construction, even though the outcome says kBound.
    report->library = library_;
    report->path = path_;
  }
  return bound_ ? 0 : base::VENDOR_NOT_AVAILABLE;
}

template <typename Fn>
bool Binding::Bound(unsigned bit, Fn* slot) {
  if (*slot != nullptr) {
    return true;
  }
  // search_ is tested first because Find returns 0 for given entry points, and the lookup would
  // then run on a null library_.
  if (search_ == nullptr || Find() != 0) {
    return false;
  }
  // The lookup writes into slots_ and the answer is read back through slot, so slot must point to
  // the member of slots_ that bit selects.
  LookUpEntryPoints(library_, bit, &slots_);
  return *slot != nullptr;
}

void Binding::Initialize() {
  if (Bound(kInitialize, &slots_.initialize)) {
    // Opened after Bound, so the search and lookup stay outside the scope, which lasts until the
    // entry point has returned.
    platform::VendorCallScope call(EntryPointName(kInitialize));
    slots_.initialize();
  }
}

void Binding::Uninitialize() {
  if (Bound(kUninitialize, &slots_.uninitialize)) {
    platform::VendorCallScope call(EntryPointName(kUninitialize));
    slots_.uninitialize();
  }
}

int32_t Binding::GetAdapterInfo(AdapterInfo* records, int32_t* count,
                                const char16_t* firmware_directory) {
  if (!Bound(kGetAdapterInfo, &slots_.get_adapter_info)) {
    return base::VENDOR_NOT_AVAILABLE;
  }
  platform::VendorCallScope call(EntryPointName(kGetAdapterInfo));
  return slots_.get_adapter_info(records, count, firmware_directory);
}

int32_t Binding::DoFullFlashPci(const char16_t* image_path, bool force, uint32_t segment,
                                uint32_t bus, uint32_t device, uint32_t function) {
  if (!Bound(kDoFullFlashPci, &slots_.do_full_flash_PCI)) {
    return base::VENDOR_NOT_AVAILABLE;
  }
  platform::VendorCallScope call(EntryPointName(kDoFullFlashPci));
  // The entry point takes signed numbers, so a segment, bus, device or function of 0xFFFFFFFF
  // arrives as -1.
  return slots_.do_full_flash_PCI(image_path, force ? 1 : 0, static_cast<int32_t>(segment),
                                  static_cast<int32_t>(bus), static_cast<int32_t>(device),
                                  static_cast<int32_t>(function));
}

int32_t Binding::DoDiscoveryWithFiles(const char16_t* report_path,
                                      const char16_t* firmware_directory) {
  if (!Bound(kDoDiscoveryWithFiles, &slots_.do_discovery_with_files)) {
    return base::VENDOR_NOT_AVAILABLE;
  }
  platform::VendorCallScope call(EntryPointName(kDoDiscoveryWithFiles));
  return slots_.do_discovery_with_files(report_path, firmware_directory);
}

int32_t Binding::DoFlashWithFile(const char16_t* report_path, const char16_t* firmware_directory) {
  if (!Bound(kDoFlashWithFile, &slots_.do_flash_with_file)) {
    return base::VENDOR_NOT_AVAILABLE;
  }
  platform::VendorCallScope call(EntryPointName(kDoFlashWithFile));
  return slots_.do_flash_with_file(report_path, firmware_directory);
}

const char16_t* Binding::TextForErrorCode(int32_t code) {
  if (!Bound(kTextForErrorCode, &slots_.text_for_error_code)) {
    // A library that itself returns null gives the same answer, so callers cannot tell the two
    // apart.
    return nullptr;
  }
  // The scope closes on return, so it covers the call but not the caller's later reading of the
  // text.
  platform::VendorCallScope call(EntryPointName(kTextForErrorCode));
  return slots_.text_for_error_code(code);
}

}  // namespace vendor
