// The binding to the vendor library, as a value that the run frame and every firmware operation
// are handed. Its methods forward to the library's entry points; when the library or an entry
// point is missing they answer base::VENDOR_NOT_AVAILABLE (or a null text, or nothing) instead,
// so that no caller ever handles a library handle, a function pointer or an absent export.
// The program binds the library found beside it; tests and fuzz targets bind static fakes.
#ifndef FLINTMERE_VENDOR_VENDOR_BINDING_H_
#define FLINTMERE_VENDOR_VENDOR_BINDING_H_

#include <cstdint>
#include <string>

#include "base/result_codes.h"
#include "vendor_library/entry_points.h"
#include "vendor_library/library_search.h"
#include "vendor_library/oem_abi.h"

namespace vendor {

// The search of the program's own folder, the one a program's binding makes.
LibrarySearch SearchProgramFolder();

class Binding {
 public:
  // Bound to the first library that `search` finds. Each entry point is looked up at its first
  // call and kept from then on; a failure is not remembered: while no library is bound, every
  // call searches again, and an entry point not exported is looked up again at every call.
  explicit Binding(LibrarySearch (*search)());
  // Bound to `entry_points` as given, with nothing searched: a null one answers as a missing
  // export does.
  explicit Binding(const EntryPoints& entry_points, const char16_t* path);

  Binding(const Binding&) = delete;
  Binding& operator=(const Binding&) = delete;

  // 0 when a library is bound (by this call or an earlier one), 13 when none qualifies. Every
  // candidate loaded stays loaded. `report`, when given, receives what was tried, for the log.
  int32_t Find(LibrarySearch* report = nullptr);

  // The entry points, by their exported names.
  void Initialize();                                            // oem_initialize
  void Uninitialize();                                          // oem_uninitialize
  int32_t GetAdapterInfo(AdapterInfo* records, int32_t* count,  // oem_get_adapter_info
                         const char16_t* firmware_directory);
  // oem_do_full_flash_PCI, with the force flag as 0 or 1.
  int32_t DoFullFlashPci(const char16_t* image_path, bool force, uint32_t segment, uint32_t bus,
                         uint32_t device, uint32_t function);
  int32_t DoDiscoveryWithFiles(const char16_t* report_path,  // oem_do_discovery_with_files
                               const char16_t* firmware_directory);
  int32_t DoFlashWithFile(const char16_t* report_path,  // oem_do_flash_with_file
                          const char16_t* firmware_directory);
  const char16_t* TextForErrorCode(int32_t code);  // oem_text_for_error_code

 private:
  // True when `*slot` holds its entry point, looking it up (`bit`) if need be.
  template <typename Fn>
  bool Bound(unsigned bit, Fn* slot);

  // The entry point of `bit` called with `values`, in a vendor call of the fault guard; a call
  // that moves the stack pointer ends the run as a fault.
  template <typename Result, typename... Parameters, typename... Values>
  Result Call(EntryPointBits bit, Result(OEM_CALL* function)(Parameters...), Values... values);

  LibrarySearch (*search_)();  // null for entry points given as they are
  void* library_ = nullptr;
  std::u16string path_;
  bool bound_ = false;
  EntryPoints slots_;
};

}  // namespace vendor

#endif  // FLINTMERE_VENDOR_VENDOR_BINDING_H_
