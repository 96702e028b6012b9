// The answer reader: arbitrary bytes on standard input (long lines, CR without LF, NUL bytes,
// the end of input anywhere), read line by line as a sequence of prompts does, then answered to
// the prompts of a whole interactive update loop.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "firmware/answer.h"
#include "firmware/update.h"
#include "fuzz/fuzz_support.h"
#include "tests/fake_vendor.h"
#include "tests/string_input.h"

namespace {

using testing_support::StringInput;
using testing_support::Vendor;

// Two adapters whose entries are newer, the same and older than installed, so that every
// default is asked for.
std::vector<AdapterInfo> PromptedAdapters() {
  std::vector<AdapterInfo> adapters(2);
  for (size_t i = 0; i < adapters.size(); ++i) {
    AdapterInfo& adapter = adapters[i];
    std::memcpy(adapter.name, u"A", sizeof(u"A"));
    adapter.firmware_count = 3;
    for (uint32_t k = 0; k < adapter.firmware_count; ++k) {
      FirmwareEntry& entry = adapter.firmware[k];
      std::memcpy(entry.type_name, u"NVM", sizeof(u"NVM"));
      std::memcpy(entry.file_name, u"nvm.img", sizeof(u"nvm.img"));
      entry.installed = {1, 2, 3};
      entry.available = {1, 2, 2 + k};
    }
  }
  return adapters;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);

  StringInput in{bytes};
  firmware::ByteSource source{StringInput::Read, StringInput::Unread, &in};
  char line[firmware::kAnswerBufferBytes];
  firmware::UpdateAnswer default_answer = firmware::ANSWER_YES;
  size_t consumed = 0;
  while (size_t length = firmware::ReadAnswerLine(source, line)) {
    if (length >= sizeof(line) || line[length] != 0) {
      abort();  // the line lost its terminator
    }
    firmware::UpdateAnswer answer =
        firmware::InterpretAnswer(std::string_view(line, length), default_answer);
    if (answer < firmware::ANSWER_YES || answer > firmware::ANSWER_CONTINUE) {
      abort();
    }
    default_answer =
        default_answer == firmware::ANSWER_YES ? firmware::ANSWER_NO : firmware::ANSWER_YES;
    if (++consumed > size) {
      abort();  // every line read takes at least one byte
    }
  }
  if (in.next != size || in.pushed >= 0) {
    abort();  // the end of input came before every byte was read
  }

  static const firmware::AdapterList adapters =
      testing_support::MakeAdapterList(PromptedAdapters());
  Vendor() = testing_support::FakeVendor();
  Vendor().text = u"done";
  fuzz::SetStandardInput(bytes);
  fuzz::ResetOutput();
  int32_t code = firmware::UpdateAdapters(fuzz::SharedUi(), testing_support::FakeBinding(), 0,
                                          adapters, u"/fw", firmware::StandardInput());
  if (code != 0 && code != 3) {
    abort();  // no flash fails here
  }
  return 0;
}
