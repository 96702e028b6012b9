// The two discovery-report modes: the vendor library writes (-d) or reads and acts on (-u) an
// XML report at `report_path`; the tool hands over the file name and turns the result into the
// run's code. Both call the library through the run's vendor::Binding.
#ifndef FLINTMERE_FIRMWARE_REPORTS_H_
#define FLINTMERE_FIRMWARE_REPORTS_H_

#include <cstdint>

#include "firmware/outcome.h"
#include "ui/user_interface.h"
#include "vendor_library/vendor_binding.h"

namespace firmware {

// DISCOVERY_REPORT_WRITTEN when the library's result is 0, otherwise 0. Both modes put the
// library's own result into `*outcome` when one is given.
int32_t WriteDiscoveryReport(ui::UserInterface* ui, vendor::Binding* binding,
                             const char16_t* report_path, const char16_t* firmware_directory,
                             LibraryOutcome* outcome = nullptr);

// REPORT_UPDATE_FAILED when the library's result is 1 or 2, VENDOR_NOT_AVAILABLE for 13,
// otherwise 0.
int32_t UpdateFromReport(ui::UserInterface* ui, vendor::Binding* binding,
                         const char16_t* report_path, const char16_t* firmware_directory,
                         LibraryOutcome* outcome = nullptr);

}  // namespace firmware

#endif  // FLINTMERE_FIRMWARE_REPORTS_H_
