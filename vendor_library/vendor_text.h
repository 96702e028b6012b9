// The one place where a result code becomes the vendor library's text for it.
#ifndef FLINTMERE_VENDOR_VENDOR_TEXT_H_
#define FLINTMERE_VENDOR_VENDOR_TEXT_H_

#include <cstdint>

#include "base/format.h"
#include "vendor_library/oem_abi.h"
#include "vendor_library/vendor_binding.h"

namespace vendor {

// The text for `code` as a formatter argument; a null text prints as "(null)". The library keeps
// the text valid until its next call, so format it in the same expression. The text may lack its
// terminator: it is read up to its NUL or OEM_TEXT_UNITS units, whichever comes first.
inline base::FormatArg TextForCode(Binding* binding, int32_t code) {
  return base::FormatArg::Field(binding->TextForErrorCode(code), OEM_TEXT_UNITS);
}

}  // namespace vendor

#endif  // FLINTMERE_VENDOR_VENDOR_TEXT_H_
