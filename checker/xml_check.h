// Whether a file is well-formed XML, as the library's discovery report should be: what XML 1.0
// requires of a document's syntax (one root element, tags that nest and match, attributes
// quoted and each given once, only the five named entities without a DOCTYPE, characters XML
// allows, comments and processing instructions as written), without DTD processing. The file is
// the library's, read within the checker's bounds, so the work is linear in its size and no
// recursion follows its nesting.
#ifndef FLINTMERE_CHECKER_XML_CHECK_H_
#define FLINTMERE_CHECKER_XML_CHECK_H_

#include <cstddef>
#include <string>

namespace checker {

// The most of a report that the checker reads to check it.
constexpr size_t kMostReportBytes = 16 << 20;

// True when `bytes` (UTF-8 or, after a byte-order mark, UTF-16; or the single-byte encoding its
// declaration names) is well-formed; otherwise false with `*problem` saying what and where:
// "an end tag </b> where </a> was open, at line 3, column 7".
bool IsWellFormedXml(const std::string& bytes, std::u16string* problem);

}  // namespace checker

#endif  // FLINTMERE_CHECKER_XML_CHECK_H_
