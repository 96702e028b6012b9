// The Windows side of starting a process, apart so that the test launcher, which starts the
// program with a command line of its choosing, quotes and starts it as the tool itself does.
#ifndef FLINTMERE_PLATFORM_CHILD_PROCESS_WIN32_H_
#define FLINTMERE_PLATFORM_CHILD_PROCESS_WIN32_H_

#include <windows.h>

#include <cstddef>
#include <string>

namespace platform {

// The quoting that CommandLineToArgvW and the C runtime undo.
inline std::wstring QuoteArgument(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) {
    return argument;
  }
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  quoted.append(backslashes * 2, L'\\');
  quoted.push_back(L'"');
  return quoted;
}

// Starts `program` with `command_line`, handing it this process's standard streams and its other
// inheritable handles.
inline bool StartWithStandardStreams(const wchar_t* program, std::wstring* command_line,
                                     PROCESS_INFORMATION* process) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  *process = {};
  return CreateProcessW(program, &(*command_line)[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, process) != 0;
}

}  // namespace platform

#endif  // FLINTMERE_PLATFORM_CHILD_PROCESS_WIN32_H_
