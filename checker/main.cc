// The entry point of flintmere-check: wmain on Windows; on the host build the UTF-8 arguments
// become UTF-16.
#include <string>
#include <vector>

#include "checker/checker.h"
#include "platform/process.h"

#if defined(_WIN32)

int wmain(int argc, wchar_t** argv) {
  platform::InitializeProcess();
  return checker::RunChecker(argc, reinterpret_cast<char16_t**>(argv));
}

#else

#include "platform/utf8.h"

int main(int argc, char** argv) {
  platform::InitializeProcess();
  std::vector<std::u16string> arguments;
  for (int i = 0; i < argc; ++i) {
    arguments.push_back(platform::Utf8ToUtf16(argv[i]));
  }
  std::vector<char16_t*> vector;
  for (std::u16string& argument : arguments) {
    vector.push_back(&argument[0]);
  }
  vector.push_back(nullptr);
  return checker::RunChecker(static_cast<int>(arguments.size()), vector.data());
}

#endif
