// The search of one folder for the vendor library, shared by the tool's binding and the
// conformance checker. It writes nothing: what it tried comes back as data, for the caller's log.
#ifndef FLINTMERE_VENDOR_LIBRARY_SEARCH_H_
#define FLINTMERE_VENDOR_LIBRARY_SEARCH_H_

#include <functional>
#include <string>
#include <vector>

namespace vendor {

// The export that makes a library the vendor library.
extern const char kMarkerExport[];

// A candidate that was loaded or tried and passed over.
struct PassedOver {
  std::u16string path;
  bool loaded;          // loaded, but without the marker export
  unsigned long error;  // when not loaded: the system's error number
};

struct LibrarySearch {
  enum class Outcome {
    kBound,          // `library` and `path` are the first candidate that qualifies
    kNoFolder,       // the folder is not known (empty): nothing was searched
    kNoCandidate,    // the folder holds no candidate, or cannot be listed
    kNoneQualifies,  // every candidate is in `passed_over`
  };
  Outcome outcome = Outcome::kNoFolder;
  std::u16string folder;
  void* library = nullptr;
  std::u16string path;
  std::vector<PassedOver> passed_over;  // in the order tried
  // When bound: the full paths of the candidates listed after the bound one, never loaded.
  std::vector<std::u16string> not_examined;
};

// A candidate's name: it ends in exactly ".dll" (".so" on the host build), in any letter case.
bool IsCandidateName(const std::u16string& name);

// Loads the candidates of `folder` in the order the system lists them, up to the first that
// exports the marker; the candidates after it are only named. Every library loaded stays loaded:
// unloading a library whose initialisation has run is not safe in general.
// `watch`, when given, is told of each load: with the path before it, with an empty path after.
using LoadWatch = std::function<void(const std::u16string& path)>;
LibrarySearch SearchFolder(const char16_t* folder, const LoadWatch& watch = nullptr);

}  // namespace vendor

#endif  // FLINTMERE_VENDOR_LIBRARY_SEARCH_H_
