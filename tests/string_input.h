// Answer bytes from memory in place of standard input, for the prompt reader
// (firmware::ByteSource) in the unit tests and the fuzz targets.
#ifndef FLINTMERE_TESTS_STRING_INPUT_H_
#define FLINTMERE_TESTS_STRING_INPUT_H_

#include <cstddef>
#include <cstdlib>
#include <string_view>

namespace testing_support {

// The end of `bytes` is the end of input. One byte may be pushed back, as on standard input.
struct StringInput {
  std::string_view bytes;
  size_t next = 0;
  int pushed = -1;

  static int Read(void* self) {
    auto* in = static_cast<StringInput*>(self);
    if (in->pushed >= 0) {
      int byte = in->pushed;
      in->pushed = -1;
      return byte;
    }
    return in->next < in->bytes.size() ? static_cast<unsigned char>(in->bytes[in->next++]) : -1;
  }
  static void Unread(void* self, int byte) {
    auto* in = static_cast<StringInput*>(self);
    if (in->pushed >= 0) {
      std::abort();  // the platform keeps only one byte pushed back
    }
    in->pushed = byte;
  }
};

}  // namespace testing_support

#endif  // FLINTMERE_TESTS_STRING_INPUT_H_
