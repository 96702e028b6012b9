// Test helper for the Windows build: starts a program with exactly the command line given, so
// that a test chooses the invocation name (Wine's own launcher would replace it with the full
// path). Usage: launch PROGRAM ARGV0 [ARG...]; the exit code is the program's.
#include <windows.h>

#include <string>

#include "platform/support-win32.h"

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    return 120;
  }
  std::wstring command_line;
  for (int i = 2; i < argc; ++i) {
    if (i > 2) {
      command_line.push_back(L' ');
    }
    command_line += platform::QuoteArgument(argv[i]);
  }
  PROCESS_INFORMATION process;
  if (!platform::StartWithStandardStreams(argv[1], &command_line, &process)) {
    return 121;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}
