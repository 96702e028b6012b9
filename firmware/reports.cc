#include "firmware/reports.h"

#include "base/result_codes.h"
#include "firmware/interruption.h"
#include "vendor_library/vendor_text.h"

namespace firmware {

namespace {

// The log's lines of both modes; the library's text is read once, in the same call.
void LogResult(ui::UserInterface* ui, vendor::Binding* binding, const char16_t* format,
               const char16_t* report_path, int32_t result, LibraryOutcome* outcome) {
  if (outcome == nullptr) {
    ui::PrintLog(ui, format, report_path, result, vendor::TextForCode(binding, result));
    return;
  }
  outcome->called = true;
  outcome->result = result;
  outcome->text = base::Format(u"%s", vendor::TextForCode(binding, result));
  ui::PrintLog(ui, format, report_path, result, outcome->text);
}

}  // namespace

int32_t WriteDiscoveryReport(ui::UserInterface* ui, vendor::Binding* binding,
                             const char16_t* report_path, const char16_t* firmware_directory,
                             LibraryOutcome* outcome) {
  int32_t result = binding->DoDiscoveryWithFiles(report_path, firmware_directory);
  LogResult(ui, binding, u"Discovery report written to %s.\nLibrary result: %d\n%s\n", report_path,
            result, outcome);
  return result == 0 ? base::DISCOVERY_REPORT_WRITTEN : 0;
}

int32_t UpdateFromReport(ui::UserInterface* ui, vendor::Binding* binding,
                         const char16_t* report_path, const char16_t* firmware_directory,
                         LibraryOutcome* outcome) {
  // An interrupt that came before the flash (during the enumeration) stops the run as a quit
  // would: nothing was written, and nothing will be.
  if (Interrupted(ui)) {
    return base::NOTHING_UPDATED;
  }
  int32_t result = WhileWritingFirmware(
      [&] { return binding->DoFlashWithFile(report_path, firmware_directory); });
  LogResult(ui, binding, u"Flashing from discovery report at %s.\nLibrary result: %d\n%s\n",
            report_path, result, outcome);
  Interrupted(ui);  // the one call has run to its end; there is nothing left to stop
  if (result == 1 || result == 2) {
    return base::REPORT_UPDATE_FAILED;
  }
  // A library without the entry point must not read as a successful update.
  return result == base::VENDOR_NOT_AVAILABLE ? base::VENDOR_NOT_AVAILABLE : 0;
}

}  // namespace firmware
