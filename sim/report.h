// The XML discovery report: written by oem_do_discovery_with_files, edited by the
// administrator (update="yes" or "no" on each firmware) and read back by
// oem_do_flash_with_file. The format is documented in sim/README.md.
#ifndef FLINTMERE_SIM_REPORT_H_
#define FLINTMERE_SIM_REPORT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sim/model.h"
#include "sim/results.h"

namespace sim {

struct ReportFirmware {
  std::string type;
  std::string image;
  Version installed;
  Version available;
  std::string image_status;  // "ok", "missing", "damaged" or "wrong-type"
  bool update = false;
  int line = 0;  // where it was read; 0 for a report being written
};

struct ReportAdapter {
  std::string name;
  std::string location;
  std::string slot;
  std::string mac;
  PciIds pci_ids{};
  PciAddress address;
  std::uint32_t flags = 0;
  int line = 0;
  std::vector<ReportFirmware> firmware;
};

std::string WriteReport(const std::vector<ReportAdapter>& adapters);

// Reads a report in UTF-8, or UTF-16 with a byte order mark. Only address, pci-id, type,
// image and update are required; the other attributes are checked when present. Anything
// wrong yields code::kReportInvalid naming the file and the line.
Status ReadReport(std::string_view bytes, const std::string& file_label,
                  std::vector<ReportAdapter>* adapters);

}  // namespace sim

#endif  // FLINTMERE_SIM_REPORT_H_
