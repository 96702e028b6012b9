// Reads a fuzz input as a script: bytes, 16-bit units and 32-bit words, little-endian. Past the
// end every read gives zeros, so a target never has to check the length before reading.
#ifndef FLINTMERE_FUZZ_FUZZ_INPUT_H_
#define FLINTMERE_FUZZ_FUZZ_INPUT_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace fuzz {

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size), next_(0) {}

  bool empty() const { return next_ >= size_; }
  size_t remaining() const { return size_ - next_; }

  uint8_t Byte() { return empty() ? 0 : data_[next_++]; }
  uint16_t Unit() {
    uint16_t low = Byte();
    return static_cast<uint16_t>(low | (Byte() << 8));
  }
  uint32_t Word() {
    uint32_t low = Unit();
    return low | (static_cast<uint32_t>(Unit()) << 16);
  }
  int32_t Int() { return static_cast<int32_t>(Word()); }

  // Up to `count` bytes, fewer at the end of the input.
  std::string_view Bytes(size_t count) {
    size_t n = count < remaining() ? count : remaining();
    std::string_view bytes(reinterpret_cast<const char*>(data_ + next_), n);
    next_ += n;
    return bytes;
  }
  std::string_view Rest() { return Bytes(remaining()); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t next_;
};

}  // namespace fuzz

#endif  // FLINTMERE_FUZZ_FUZZ_INPUT_H_
