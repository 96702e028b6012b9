// The checker's reading of a library's discovery report as XML: any bytes, in any encoding they
// claim. It never reads outside them and never recurses with their nesting; a document that
// passes no longer does with a stray "<" after it, nor cut before its last ">".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "checker/xml_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string document(reinterpret_cast<const char*>(data), size);
  std::u16string problem;
  if (!checker::IsWellFormedXml(document, &problem)) {
    if (problem.empty()) {
      std::abort();
    }
    return 0;
  }
  const size_t last = document.rfind('>');
  const bool plain = document.find('\0') == std::string::npos;  // UTF-8 or single-byte
  if (plain && (checker::IsWellFormedXml(document + "<", &problem) ||
                (last != std::string::npos &&
                 checker::IsWellFormedXml(document.substr(0, last), &problem)))) {
    std::abort();
  }
  return 0;
}
