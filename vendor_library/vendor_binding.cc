#include "vendor_library/vendor_binding.h"

#include <cstdio>

#include "base/file_locations.h"
#include "platform/crash.h"
#include "vendor_library/stack_checked_call.h"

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
    // Loading a candidate runs its code (DllMain, constructors): a fault there is the library's.
    platform::VendorCallScope call("the load of a candidate library");
    LibrarySearch search = search_();
    library_ = search.library;
    path_ = search.path;
    bound_ = library_ != nullptr;
    if (report != nullptr) {
      *report = search;
    }
  } else if (report != nullptr) {
    *report = LibrarySearch();
    report->outcome = LibrarySearch::Outcome::kBound;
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

namespace {

// A callee that moved the stack pointer has broken the calling convention (an entry point built
// __stdcall): the program cannot go on as if the call had been sound.
[[noreturn]] void ReportStackMoved(int32_t moved) {
  char kind[64];
  std::snprintf(kind, sizeof(kind), "stack pointer moved by %ld bytes", static_cast<long>(moved));
  platform::ReportFoundFault(kind);
}

}  // namespace

template <typename Result, typename... Parameters, typename... Values>
Result Binding::Call(EntryPointBits bit, Result(OEM_CALL* function)(Parameters...),
                     Values... values) {
  platform::VendorCallScope call(EntryPointName(bit));
  int32_t moved = 0;
  Result result = CallChecked(function, &moved, values...);
  if (moved != 0) {
    ReportStackMoved(moved);
  }
  return result;
}

void Binding::Initialize() {
  if (Bound(kInitialize, &slots_.initialize)) {
    Call(kInitialize, slots_.initialize);
  }
}

void Binding::Uninitialize() {
  if (Bound(kUninitialize, &slots_.uninitialize)) {
    Call(kUninitialize, slots_.uninitialize);
  }
}

int32_t Binding::GetAdapterInfo(AdapterInfo* records, int32_t* count,
                                const char16_t* firmware_directory) {
  if (!Bound(kGetAdapterInfo, &slots_.get_adapter_info)) {
    return base::VENDOR_NOT_AVAILABLE;
  }
  return Call(kGetAdapterInfo, slots_.get_adapter_info, records, count, firmware_directory);
}

int32_t Binding::DoFullFlashPci(const char16_t* image_path, bool force, uint32_t segment,
                                uint32_t bus, uint32_t device, uint32_t function) {
  if (!Bound(kDoFullFlashPci, &slots_.do_full_flash_PCI)) {
    return base::VENDOR_NOT_AVAILABLE;
  }
  return Call(kDoFullFlashPci, slots_.do_full_flash_PCI, image_path, force ? 1 : 0,
              static_cast<int32_t>(segment), static_cast<int32_t>(bus),
              static_cast<int32_t>(device), static_cast<int32_t>(function));
}

int32_t Binding::DoDiscoveryWithFiles(const char16_t* report_path,
                                      const char16_t* firmware_directory) {
  if (!Bound(kDoDiscoveryWithFiles, &slots_.do_discovery_with_files)) {
    return base::VENDOR_NOT_AVAILABLE;
  }
  return Call(kDoDiscoveryWithFiles, slots_.do_discovery_with_files, report_path,
              firmware_directory);
}

int32_t Binding::DoFlashWithFile(const char16_t* report_path, const char16_t* firmware_directory) {
  if (!Bound(kDoFlashWithFile, &slots_.do_flash_with_file)) {
    return base::VENDOR_NOT_AVAILABLE;
  }
  return Call(kDoFlashWithFile, slots_.do_flash_with_file, report_path, firmware_directory);
}

const char16_t* Binding::TextForErrorCode(int32_t code) {
  if (!Bound(kTextForErrorCode, &slots_.text_for_error_code)) {
    return nullptr;
  }
  return Call(kTextForErrorCode, slots_.text_for_error_code, code);
}

}  // namespace vendor
