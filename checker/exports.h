// The names a library exports, read from its file without loading it, so that no code of the
// library runs: the export table of a PE image, or the defined symbols of an ELF file's dynamic
// symbol table.
#ifndef FLINTMERE_CHECKER_EXPORTS_H_
#define FLINTMERE_CHECKER_EXPORTS_H_

#include <string>
#include <vector>

namespace checker {

// False when `bytes` is neither a PE image nor an ELF file, or its tables lie outside it.
bool ReadExportNames(const std::string& bytes, std::vector<std::string>* names);

}  // namespace checker

#endif  // FLINTMERE_CHECKER_EXPORTS_H_
