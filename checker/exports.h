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

// The same for the file at `path`, read without waiting and only when it is a regular file.
ExportTable ReadExportFile(const std::u16string& path, std::vector<std::string>* names);

// The files beside the library that one run reads, whatever the folder holds: each of them may
// take the reader up to a file of 64 MiB.
constexpr size_t kMostCandidatesRead = 8;

// An exported name that is an entry point's name decorated by the compiler or the linker: the
// entry point, and how: "__stdcall's @12", "a leading underscore", "C++ name mangling".
struct Decoration {
  const char* entry_point = nullptr;
  std::u16string how;
};
bool FindDecoration(const std::string& name, Decoration* decoration);

// What the author changes so that the names are exported undecorated.
extern const char16_t kUndecoratedFix[];

}  // namespace checker

#endif  // FLINTMERE_CHECKER_EXPORTS_H_
