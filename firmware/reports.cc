#include "firmware/reports.h"

#include "base/result_codes.h"
#include "firmware/interruption.h"
#include "vendor_library/vendor_text.h"

namespace firmware {

int32_t WriteDiscoveryReport(ui::UserInterface* ui, vendor::Binding* binding,
                             const char16_t* report_path, const char16_t* firmware_directory) {
  int32_t result = binding->DoDiscoveryWithFiles(report_path, firmware_directory);
  ui::PrintLog(ui, u"Discovery report written to %s.\nLibrary result: %d\n%s\n", report_path,
               result, vendor::TextForCode(binding, result));
  return result == 0 ? base::DISCOVERY_REPORT_WRITTEN : 0;
}

int32_t UpdateFromReport(ui::UserInterface* ui, vendor::Binding* binding,
                         const char16_t* report_path, const char16_t* firmware_directory) {
  int32_t result = WhileWritingFirmware(
      [&] { return binding->DoFlashWithFile(report_path, firmware_directory); });
  ui::PrintLog(ui, u"Flashing from discovery report at %s.\nLibrary result: %d\n%s\n", report_path,
               result, vendor::TextForCode(binding, result));
  Interrupted(ui);  // the one call has run to its end; there is nothing left to stop
  if (result == 1 || result == 2) {
    return base::REPORT_UPDATE_FAILED;
  }
  // A library without the entry point must not read as a successful update.
  return result == base::VENDOR_NOT_AVAILABLE ? base::VENDOR_NOT_AVAILABLE : 0;
}

}  // namespace firmware
