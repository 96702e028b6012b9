// The formatter and its byte encoding over vendor-style texts: fixed-capacity fields with and
// without a terminator inside them, any code unit (unpaired surrogates, 256 and above, CR and LF
// in any order), a null text, numbers; formats of the tool's own or made from the input.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/file_locations.h"
#include "base/format.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_support.h"

namespace {

// The formats the tool prints vendor texts and numbers with.
const char16_t* const kToolFormats[] = {
    u"NIC %d: %s at %s\n",
    u"\tPCI-ID: %04x-%04x-%04x-%04x\n",
    u"\tSlot Number: %s\n",
    u"\tSegment: %04x\n",
    u"\tBus:device.function: %02x:%02x.%02x\n",
    u"\tMAC address: %-12s\n",
    u"\tFirmware types: %d\n",
    u"\t%s\t\t%u.%u.%u\t\t%u.%u.%u\r\n",
    u"\tFile name: %s\n",
    u"\nExamining NIC %s at %s (MAC address %s)\n",
    (u"\tUpdate firmware %s from version %u.%u.%u to %u.%u.%u? "
     u"[y]es/[n]o/[q]uit/[c]ontinue (%s) "),
    u"Not updating %s: the path of image file %s is longer than %d characters.\n",
    u"\tFlash file name: %s\n",
    u"Updating %s...please wait.\n",
    u"Update complete.  Flash result: %d\n%s\n",
    u"Found %d adapters\n",
    u"Vendor code %d: %s\n",
    u"Discovery report written to %s.\nLibrary result: %d\n%s\n",
    u"UserInterface::Write(): fopen() %s failed %lu\n",
    u"%s\\%s",
    u"%s/%s",
};
constexpr size_t kToolFormatCount = sizeof(kToolFormats) / sizeof(kToolFormats[0]);
constexpr size_t kMaxArgs = 12;

// Formats are the tool's own literals, whose widths are at most two digits; a width of billions
// from the input would only measure the allocator. Such formats are left out.
bool HasHugeWidth(const std::u16string& format) {
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != u'%') {
      continue;
    }
    size_t p = i + 1;
    while (p < format.size() && (format[p] == u'-' || format[p] == u'0')) {
      ++p;
    }
    size_t digits = 0;
    while (p < format.size() && format[p] >= u'0' && format[p] <= u'9') {
      ++digits;
      ++p;
    }
    if (digits > 4) {
      return true;
    }
  }
  return false;
}
constexpr size_t kMaxFieldChars = 1024;  // the widest field of a record

std::u16string Units(fuzz::FuzzInput* input, size_t count) {
  std::u16string units;
  for (size_t i = 0; i < count && !input->empty(); ++i) {
    units.push_back(input->Unit());
  }
  return units;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FuzzInput input(data, size);
  std::vector<std::unique_ptr<char16_t[]>> storage;

  uint8_t selector = input.Byte();
  const char16_t* format = nullptr;
  if ((selector & 1) == 0) {
    format = kToolFormats[(selector >> 1) % kToolFormatCount];
  } else {
    std::u16string text = Units(&input, input.Byte());
    text.erase(std::min(text.find(u'\0'), text.size()));
    if (HasHugeWidth(text)) {
      return 0;
    }
    storage.push_back(fuzz::ExactText(text));
    format = storage.back().get();
  }

  base::FormatArg args[kMaxArgs];
  size_t count = input.Byte() % (kMaxArgs + 1);
  for (size_t i = 0; i < count; ++i) {
    switch (input.Byte() % 7) {
      case 0:
        args[i] = base::FormatArg();
        break;
      case 1:
        args[i] = base::FormatArg(static_cast<const char16_t*>(nullptr));
        break;
      case 2:
      case 3: {
        // A record field: its capacity, the units the library wrote, and what fills the rest
        // (a terminator, or more text up to the capacity).
        size_t capacity = input.Unit() % kMaxFieldChars + 1;
        std::u16string units = Units(&input, input.Unit() % (capacity + 1));
        char16_t fill = input.Byte() % 2 == 0 ? u'\0' : input.Unit();
        storage.push_back(fuzz::ExactField(units, capacity, fill));
        args[i] = base::FormatArg::Field(storage.back().get(), capacity);
        break;
      }
      case 4: {
        std::u16string text = Units(&input, input.Unit() % (kMaxFieldChars + 1));
        text.erase(std::min(text.find(u'\0'), text.size()));
        storage.push_back(fuzz::ExactText(text));
        args[i] = base::FormatArg(static_cast<const char16_t*>(storage.back().get()));
        break;
      }
      case 5:
        args[i] = base::FormatArg(input.Int());
        break;
      default:
        args[i] = base::FormatArg(
            static_cast<long long>((static_cast<uint64_t>(input.Word()) << 32) | input.Word()));
        break;
    }
  }
  base::FormatArgs list{args, count};

  std::u16string text;
  base::FormatTo(&text, format, list);
  std::string bytes = base::EncodeForOutput(text);
  size_t line_feeds = 0;
  for (char16_t unit : text) {
    line_feeds += unit == u'\n' ? 1 : 0;
  }
  if (bytes.size() != text.size() + line_feeds) {
    abort();  // one byte per unit, two per line feed
  }
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) {
      abort();  // a bare line feed reached the output
    }
  }

  // A line buffer either holds the whole text or is left empty.
  size_t capacity = input.Unit() % base::kLineChars + 1;
  std::unique_ptr<char16_t[]> line(new char16_t[capacity]);
  bool fits = base::FormatLineTo(line.get(), capacity, format, list);
  if (fits != (text.size() < capacity) ||
      (fits ? std::u16string(line.get()) != text : line[0] != 0)) {
    abort();
  }
  return 0;
}
