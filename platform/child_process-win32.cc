// platform/child_process.h for Windows. Only Windows-specific code belongs in this file.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "platform/child_process.h"
#include "platform/child_process_win32.h"
#include "platform/files_win32.h"

namespace platform {

const char16_t kFaultFormat[] = u"crashed with exception 0x%08lx";

namespace {

std::wstring Wide(const std::u16string& text) {
  return std::wstring(text.begin(), text.end());
}

LONG WINAPI EndWithTheException(EXCEPTION_POINTERS* pointers) {
  TerminateProcess(GetCurrentProcess(), pointers->ExceptionRecord->ExceptionCode);
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

bool StartSelfWithPipe(const char16_t* flag, const std::vector<std::u16string>& rest,
                       ChildProcess* child) {
  wchar_t self[MAX_PATH + 1];
  DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH + 1);
  if (n == 0 || n > MAX_PATH) {
    return false;
  }
  SECURITY_ATTRIBUTES inherited = {sizeof(inherited), nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inherited, 0)) {
    return false;
  }
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  std::wstring command_line = QuoteArgument(self) + L" " + QuoteArgument(Wide(flag)) + L" " +
                              std::to_wstring(reinterpret_cast<uintptr_t>(write_end));
  for (const std::u16string& argument : rest) {
    command_line += L" " + QuoteArgument(Wide(argument));
  }
  PROCESS_INFORMATION process;
  bool started = StartWithStandardStreams(self, &command_line, &process);
  CloseHandle(write_end);
  if (!started) {
    CloseHandle(read_end);
    return false;
  }
  CloseHandle(process.hThread);
  child->process = reinterpret_cast<intptr_t>(process.hProcess);
  child->pipe = reinterpret_cast<intptr_t>(read_end);
  return true;
}

size_t ReadFromChild(ChildProcess* child, char* buffer, size_t capacity) {
  DWORD n = 0;
  if (!ReadFile(reinterpret_cast<HANDLE>(child->pipe), buffer, static_cast<DWORD>(capacity), &n,
                nullptr)) {
    return 0;
  }
  return n;
}

ChildEnd WaitForChild(ChildProcess* child) {
  ChildEnd end;
  if (child->pipe != -1) {
    CloseHandle(reinterpret_cast<HANDLE>(child->pipe));
    child->pipe = -1;
  }
  HANDLE process = reinterpret_cast<HANDLE>(child->process);
  WaitForSingleObject(process, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  CloseHandle(process);
  // Exception codes have the severity "error" in their top bits; exit codes of that size are
  // not made by exit().
  end.exited = (code & 0xC0000000u) != 0xC0000000u;
  end.code = code;
  return end;
}

void* OpenParentPipe(const char16_t* token) {
  std::wstring text = Wide(token);
  wchar_t* end = nullptr;
  unsigned long long value = std::wcstoull(text.c_str(), &end, 10);
  if (text.empty() || *end != 0 || value == 0) {
    return nullptr;
  }
  HANDLE pipe = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(value));
  if (GetFileType(pipe) != FILE_TYPE_PIPE) {
    return nullptr;
  }
  SetHandleInformation(pipe, HANDLE_FLAG_INHERIT, 0);
  return pipe;
}

bool WriteToParent(void* pipe, const char* bytes, size_t count) {
  return WriteAll(static_cast<HANDLE>(pipe), bytes, count);
}

void LetFaultsEndTheProcess() {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  SetUnhandledExceptionFilter(EndWithTheException);
}

}  // namespace platform
