// The vendor library of the in-process tests and the fuzz targets: static functions of the entry
// points' types, bound as a vendor::Binding value. A test or a fuzz input scripts what each call
// leaves and returns; every call is journaled with its arguments.
#ifndef FLINTMERE_TESTS_FAKE_VENDOR_H_
#define FLINTMERE_TESTS_FAKE_VENDOR_H_

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "firmware/adapters.h"
#include "vendor_library/oem_abi.h"
#include "vendor_library/vendor_binding.h"

namespace testing_support {

struct FakeVendor {
  // oem_get_adapter_info. The count call (records null) stores `count` and returns
  // `count_result`. The records call has `fill` write into the records the tool provides (never
  // more than it said), then stores `filled` and returns `records_result`.
  int32_t count = 0;
  int32_t count_result = 0;
  std::function<void(AdapterInfo* records, int32_t provided)> fill;
  int32_t filled = 0;
  int32_t records_result = 0;

  std::deque<int32_t> flash_results;  // one per flash, 0 when used up
  int32_t discovery_result = 0;
  int32_t flash_with_file_result = 0;

  // oem_text_for_error_code: "text <code>", unless `text` is set (then that, terminated), or the
  // text is null, or 4,096 units and no NUL, ending where the allocation ends, so that the
  // sanitizers see a read past the longest text the tool may take.
  std::optional<std::u16string> text;
  bool null_text = false;
  bool unterminated_text = false;

  // The journal: "name arguments" for every call but the text's, in order; and the image path
  // of every flash, as the tool passed it.
  std::vector<std::string> calls;
  std::vector<std::u16string> flashed;

  // What the numbered texts and the unterminated one point into.
  std::u16string given_text;
  std::vector<char16_t> unterminated = std::vector<char16_t>(4096, u'u');
};

// The script and journal; assign a fresh FakeVendor before each test or input.
FakeVendor& Vendor();
// The binding whose entry points follow Vendor().
vendor::Binding* FakeBinding();

// A list holding copies of `records`, as an enumeration would leave it.
firmware::AdapterList MakeAdapterList(const std::vector<AdapterInfo>& records);

}  // namespace testing_support

#endif  // FLINTMERE_TESTS_FAKE_VENDOR_H_
