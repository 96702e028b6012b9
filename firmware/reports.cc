#include "firmware/reports.h"

#include "app/command_line.h"
#include "firmware/result_codes.h"
#include "ui/file_locations.h"
#include "vendor/vendor_binding.h"

namespace firmware {

int32_t WriteDiscoveryReport(ui::UserInterface* ui) {
  const char16_t* firmware_directory = ui::GetFirmwareDirectory();
  int32_t result = vendor::oem_do_discovery_with_files(app::ReportPath, firmware_directory);
  const char16_t* text = vendor::oem_text_for_error_code(result);
  ui::PrintLog(ui, u"Discovery report written to %s.\nLibrary result: %d\n%s\n",
               static_cast<const char16_t*>(app::ReportPath), result, text);
  return result == 0 ? DISCOVERY_REPORT_WRITTEN : 0;
}

int32_t UpdateFromReport(ui::UserInterface* ui) {
  const char16_t* firmware_directory = ui::GetFirmwareDirectory();
  int32_t result = vendor::oem_do_flash_with_file(app::ReportPath, firmware_directory);
  const char16_t* text = vendor::oem_text_for_error_code(result);
  ui::PrintLog(ui, u"Flashing from discovery report at %s.\nLibrary result: %d\n%s\n",
               static_cast<const char16_t*>(app::ReportPath), result, text);
  if (result == 1 || result == 2) {
    return REPORT_UPDATE_FAILED;
  }
  // A library without the entry point must not read as a successful update.
  return result == VENDOR_NOT_AVAILABLE ? VENDOR_NOT_AVAILABLE : 0;
}

}  // namespace firmware
