// The command line: the input as UTF-16 units, a NUL unit ending each argument, the first
// argument the invocation name. Parsed and checked as a run does.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kMaxArguments = 64;
  fuzz::FuzzInput input(data, size);
  std::vector<std::u16string> texts(1);
  while (!input.empty() && texts.size() <= kMaxArguments) {
    char16_t unit = input.Unit();
    if (unit == 0) {
      texts.emplace_back();
    } else {
      texts.back().push_back(unit);
    }
  }
  // Each argument in a block of its own exact size, as the system hands them over.
  std::vector<std::unique_ptr<char16_t[]>> storage;
  std::vector<char16_t*> argv;
  for (const std::u16string& text : texts) {
    storage.push_back(fuzz::ExactText(text));
    argv.push_back(storage.back().get());
  }
  argv.push_back(nullptr);
  int argc = static_cast<int>(texts.size());

  app::CommandLine line = app::ParseCommandLine(argc, argv.data());
  if (line.accepted) {
    app::CheckOptionCompatibility(line.flags);
    app::SelectMode(line.flags);
  }
  if (line.report_path.size() >= base::kPathChars) {
    abort();  // a report path that no buffer of the tool holds
  }
  return 0;
}
