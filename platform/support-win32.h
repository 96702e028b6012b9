// What the Windows halves of platform/ share. Only Windows-specific code belongs in this file,
// and only platform/ and the Windows test programs of tests/ include it.
#ifndef FLINTMERE_PLATFORM_SUPPORT_WIN32_H_
#define FLINTMERE_PLATFORM_SUPPORT_WIN32_H_

#include <windows.h>

#include <cstddef>
#include <cstring>
#include <string>

namespace platform {

// The tool's UTF-16 text as the system's wide strings, which are the same units.
inline const wchar_t* W(const char16_t* text) {
  return reinterpret_cast<const wchar_t*>(text);
}
inline wchar_t* W(char16_t* text) {
  return reinterpret_cast<wchar_t*>(text);
}

// Writes all of `bytes` to `handle`, calling again after a short write; false at the first
// failure. In pieces of 64 KiB, which a console also takes; no C runtime is used, so that a
// fault report may use it.
bool WriteAll(HANDLE handle, const char* bytes, size_t count);

// What GetProcAddress hands back, as the function type it is known to have; null for a null
// module or a missing export.
template <typename Fn>
Fn ExportOf(HMODULE module, const char* name) {
  FARPROC address = module != nullptr ? GetProcAddress(module, name) : nullptr;
  Fn function = nullptr;
  static_assert(sizeof(function) == sizeof(address), "exports are plain pointers");
  std::memcpy(&function, &address, sizeof(function));
  return function;
}

// The library search's choices from what the system's loader offers, apart so that a test can
// present a system without LOAD_LIBRARY_SEARCH_* support: `kernel32` is the module whose exports
// decide.
enum class SearchRestriction { kDefaultDirectories, kDllDirectoryCleared };
SearchRestriction RestrictLibrarySearchWith(void* kernel32);
unsigned long LibraryLoadFlagsFor(void* kernel32);

// What the interrupt hold does with a console control event, apart so that its decisions can be
// unit-tested without a console to send control events to.
enum ControlAction {
  CONTROL_HOLD,               // record the interrupt; the process goes on
  CONTROL_REPORT_FORCED_END,  // firmware is being written and the system will end the process
  CONTROL_PASS_ON,            // the system's default: the process ends
};
ControlAction ClassifyConsoleControl(unsigned long event, bool writing_firmware);

// A console read cut short by Ctrl+C returns before the system has run the control handler on
// its own thread; this waits up to `milliseconds` for the interrupt to be recorded.
bool WaitForInterrupt(unsigned long milliseconds);

// Starting a process, shared with the test launcher, which starts the program with a command
// line of its choosing and quotes and starts it as the tool itself does.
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

#endif  // FLINTMERE_PLATFORM_SUPPORT_WIN32_H_
