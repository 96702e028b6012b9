// The seven exported entry points of simvendor: plain forwarding to one Simulator.
#include "sim/simulator.h"
#include "vendor_library/oem_abi.h"

namespace {

// The function-local static is constructed on the first call, not at load time, and every entry
// point then works on this one instance, so state kept in it carries over from call to call.
sim::Simulator& Library() {
  static sim::Simulator simulator;
  return simulator;
}

}  // namespace

extern "C" {

// Initialize and uninitialize do the same thing: they reset the shared simulator and return 0
// unconditionally, so neither can report a failure through its result.
OEM_EXPORT int32_t OEM_CALL oem_initialize(void) {
  Library().Reset();
  return 0;
}

OEM_EXPORT int32_t OEM_CALL oem_uninitialize(void) {
  Library().Reset();
  return 0;
}

OEM_EXPORT int32_t OEM_CALL oem_get_adapter_info(AdapterInfo* records, int32_t* count,
                                                 const oem_char* firmware_directory) {
  return Library().GetAdapterInfo(records, count, firmware_directory);
}

// No argument is checked here; null pointers and negative address parts reach the simulator as the
// caller gave them.
OEM_EXPORT int32_t OEM_CALL oem_do_full_flash_PCI(const oem_char* image_path, int32_t force,
                                                  int32_t segment, int32_t bus, int32_t device,
                                                  int32_t function) {
  return Library().Flash(image_path, force, segment, bus, device, function);
}

OEM_EXPORT int32_t OEM_CALL oem_do_discovery_with_files(const oem_char* report_path,
                                                        const oem_char* firmware_directory) {
  return Library().Discover(report_path, firmware_directory);
}

OEM_EXPORT int32_t OEM_CALL oem_do_flash_with_file(const oem_char* report_path,
                                                   const oem_char* firmware_directory) {
  return Library().FlashFromReport(report_path, firmware_directory);
}

// The pointer is handed on as the simulator returns it; no copy is made here.
OEM_EXPORT const oem_char* OEM_CALL oem_text_for_error_code(int32_t code) {
  return Library().TextForCode(code);
}

}  // extern "C"
