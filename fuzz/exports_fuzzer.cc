// The checker's reader of export tables, on any file put beside the library: it never reads
// outside the file, and what it gives stays within its bounds: a table past them gives no names.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "checker/exports.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> names = {"left from before"};
  const checker::ExportTable table = checker::ReadExportNames(bytes, &names);
  if (table != checker::ExportTable::kRead && !names.empty()) {
    std::abort();
  }
  if (names.size() > checker::kMaxExportNames) {
    std::abort();
  }
  size_t all = 0;
  for (const std::string& name : names) {
    if (name.size() >= checker::kMaxExportNameBytes || name.find('\0') != std::string::npos) {
      std::abort();
    }
    all += name.size();
  }
  if (all > checker::kMaxAllNameBytes) {
    std::abort();
  }
  return 0;
}
