// A vendor binding scripted by the fuzz input, in place of the real one: what each call of
// oem_get_adapter_info leaves, the result of every call and the texts for codes. Static functions
// of the entry points' types play the library, bound as a vendor::Binding value.
#ifndef FLINTMERE_FUZZ_FAKE_VENDOR_H_
#define FLINTMERE_FUZZ_FAKE_VENDOR_H_

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "firmware/adapters.h"
#include "vendor_library/oem_abi.h"
#include "vendor_library/vendor_binding.h"

namespace fuzz {

struct VendorScript {
  // The count call (records null).
  int32_t count = 0;
  int32_t count_result = 0;
  // The records call: `fill` writes into the records the tool provides (never more than it
  // said), then *count becomes `filled` and `records_result` is returned.
  std::function<void(AdapterInfo* records, int32_t provided)> fill;
  int32_t filled = 0;
  int32_t records_result = 0;
  std::deque<int32_t> flash_results;    // one per flash, 0 when used up
  std::vector<std::u16string> flashed;  // the image path of every flash, in order
  int32_t report_result = 0;            // both report entry points
  bool null_text = false;               // oem_text_for_error_code gives null
  // Or 4,096 units and no NUL, ending where the allocation ends, so that the sanitizers see a
  // read past the longest text the tool may take.
  bool unterminated_text = false;
  std::vector<char16_t> unterminated = std::vector<char16_t>(4096, u'u');
  std::u16string text;  // otherwise this, terminated
};

// Reset to a fresh script before each input.
VendorScript& Vendor();

// The binding whose entry points follow the script.
vendor::Binding* ScriptedBinding();

// A list holding copies of `records`, as an enumeration would leave it.
firmware::AdapterList MakeAdapterList(const std::vector<AdapterInfo>& records);

}  // namespace fuzz

#endif  // FLINTMERE_FUZZ_FAKE_VENDOR_H_
