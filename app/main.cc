// The entry point: wmain on Windows; on the host build the UTF-8 arguments become UTF-16.
#include <string>
#include <vector>

#include "app/fault_report.h"
#include "app/run.h"
#include "platform/process.h"
#include "vendor_library/vendor_binding.h"

#if defined(_WIN32)

int wmain(int argc, wchar_t** argv) {
  platform::InitializeProcess();
  app::InstallFaultReports();
  vendor::Binding binding(vendor::SearchProgramFolder);
  return app::RunProgram(argc, reinterpret_cast<char16_t**>(argv), &binding);
}

#else

#include "platform/utf8.h"

int main(int argc, char** argv) {
  platform::InitializeProcess();
  app::InstallFaultReports();
  std::vector<std::u16string> arguments;
  for (int i = 0; i < argc; ++i) {
    arguments.push_back(platform::Utf8ToUtf16(argv[i]));
  }
  if (arguments.empty()) {
    arguments.emplace_back();  // the invocation name is always read
  }
  std::vector<char16_t*> vector;
  for (std::u16string& argument : arguments) {
    vector.push_back(&argument[0]);
  }
  vector.push_back(nullptr);
  vendor::Binding binding(vendor::SearchProgramFolder);
  int32_t code = app::RunProgram(static_cast<int>(arguments.size()), vector.data(), &binding);
  // The system keeps only the low 8 bits: a vendor code of 256 would read as success and 259 as
  // "nothing to do". The log has the true code.
  return code >= 0 && code <= 255 ? code : 255;
}

#endif
