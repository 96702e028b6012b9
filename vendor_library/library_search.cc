#include "vendor_library/library_search.h"

#include "base/text.h"
#include "platform/files.h"
#include "platform/libraries.h"

namespace vendor {

const char kMarkerExport[] = "oem_get_adapter_info";

bool IsCandidateName(const std::u16string& name) {
  std::u16string suffix(platform::kLibrarySuffix);
  // Keeps the unsigned subtraction below from wrapping for a name shorter than the suffix. A name
  // that is just the suffix passes.
  if (name.size() < suffix.size()) {
    return false;
  }
  return base::EqualsIgnoringAsciiCase(name.c_str() + (name.size() - suffix.size()),
                                       suffix.c_str());
}

LibrarySearch SearchFolder(const char16_t* folder, const LoadWatch& watch) {
  LibrarySearch search;
  search.folder = folder != nullptr ? folder : u"";
  if (search.folder.empty()) {
    // Without the program's own folder any path would name some other place.
    return search;
  }
  std::vector<std::u16string> names;
  platform::ListRegularFiles(search.folder.c_str(), &names);
  search.outcome = LibrarySearch::Outcome::kNoCandidate;
  for (const std::u16string& name : names) {
    // The listing is filtered here, not by a system pattern: "*.dll" also matches 8.3 short
    // names, and so "vendor.dll_old".
    if (!IsCandidateName(name)) {
      continue;
    }
    std::u16string path = search.folder + platform::kPathSeparator + name;
    if (search.outcome == LibrarySearch::Outcome::kBound) {
      search.not_examined.push_back(path);
      continue;
    }
    unsigned long error = 0;
    if (watch) {
      watch(path);
    }
    void* library = platform::LoadLibraryByPath(path.c_str(), &error);
    if (watch) {
      watch(std::u16string());
    }
    if (library != nullptr && platform::FindExport(library, kMarkerExport) != nullptr) {
      search.outcome = LibrarySearch::Outcome::kBound;
      search.library = library;
      search.path = path;
      continue;
    }
    search.passed_over.push_back(PassedOver{path, library != nullptr, error});
    search.outcome = LibrarySearch::Outcome::kNoneQualifies;
  }
  return search;
}

}  // namespace vendor
