// What both halves of sim_os.h share: the temporary names and their random source.
#include "sim/sim_os.h"

namespace sim_os {
namespace {

RandomFill random_fill = SystemRandom;

}  // namespace

RandomFill SetRandomFillForTesting(RandomFill fill) {
  const RandomFill previous = random_fill;
  random_fill = fill;
  return previous;
}

bool TemporaryName(const std::u16string& path, std::u16string* temporary) {
  unsigned char random[8];
  if (!random_fill(random, sizeof random)) {
    return false;
  }
  static const char16_t kDigits[] = u"0123456789abcdef";
  std::u16string hex;
  for (unsigned char byte : random) {
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 0xF]);
  }
  const std::size_t end = path.find_last_of(kFolderEnds);
  const std::size_t name = end == std::u16string::npos ? 0 : end + 1;
  *temporary = path.substr(0, name) + u"." + path.substr(name) + u"." + hex + u".tmp";
  return true;
}

}  // namespace sim_os
