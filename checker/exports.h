// The names a library exports, read from its file without loading it, so that no code of the
// library runs: the export table of a PE image, or the defined symbols of an ELF file's dynamic
// symbol table. The file is anyone's, so the work is bounded: a table past the bounds below is
// not read at all.
#ifndef FLINTMERE_CHECKER_EXPORTS_H_
#define FLINTMERE_CHECKER_EXPORTS_H_

#include <cstddef>
#include <string>
#include <vector>

namespace checker {

constexpr size_t kMaxExportFileBytes = 64 << 20;
constexpr size_t kMaxSections = 256;
constexpr size_t kMaxExportNames = 65536;
// The longest decorated name that Microsoft's tools write.
constexpr size_t kMaxExportNameBytes = 4096;
constexpr size_t kMaxAllNameBytes = 16 << 20;

// "at most 256 sections, 65,536 names ...": the bounds, as a report names them.
extern const char16_t kExportBounds[];

enum class ExportTable {
  kRead,        // `names` holds every exported name
  kNotOne,      // neither a PE image nor an ELF file, or its tables lie outside it
  kPastBounds,  // a table that would take more than the bounds above
};

ExportTable ReadExportNames(const std::string& bytes, std::vector<std::string>* names);

}  // namespace checker

#endif  // FLINTMERE_CHECKER_EXPORTS_H_
