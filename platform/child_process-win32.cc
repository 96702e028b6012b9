// platform/child_process.h for Windows. Only Windows-specific code belongs in this file.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "platform/child_process.h"
#include "platform/support-win32.h"

namespace platform {

// Starts a second copy of the program with two inheritable pipe handles, whose values travel as
// decimal numbers on the command line. The parent polls its pipe in ReadFromChild and learns the
// outcome in WaitForChild, which also closes the handles kept in the ChildProcess. The child finds
// its handles again through PipeOf, and its exception filter makes the exception code the exit
// code that the parent reads.
const char16_t kFaultFormat[] = u"crashed with %s";

namespace {

std::wstring Wide(const std::u16string& text) {
  return std::wstring(text.begin(), text.end());
}

LONG WINAPI EndWithTheException(EXCEPTION_POINTERS* pointers) {
  // An access violation thus ends the process with 0xC0000005, which WaitForChild recognises as a
  // fault by its two top bits.
  TerminateProcess(GetCurrentProcess(), pointers->ExceptionRecord->ExceptionCode);
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

bool StartSelfWithPipe(const char16_t* flag, const std::string& secret,
                       const std::vector<std::u16string>& rest, ChildProcess* child) {
  wchar_t self[MAX_PATH + 1];
  DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH + 1);
  // A path that does not fit is cut and the buffer's full size, MAX_PATH + 1, returned.
  if (n == 0 || n > MAX_PATH) {
    return false;
  }
  SECURITY_ATTRIBUTES inherited = {sizeof(inherited), nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inherited, 0)) {
    return false;
  }
  // Both ends were created inheritable. If the child also held the read end, its writes would not
  // fail when the parent is gone.
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  // The secret fits the pipe's buffer, so it is written whole before the child starts.
  HANDLE secret_read = nullptr;
  HANDLE secret_write = nullptr;
  if (!CreatePipe(&secret_read, &secret_write, &inherited, 0)) {
    CloseHandle(read_end);
    CloseHandle(write_end);
    return false;
  }
  SetHandleInformation(secret_write, HANDLE_FLAG_INHERIT, 0);
  bool handed = WriteAll(secret_write, secret.data(), secret.size());
  CloseHandle(secret_write);
  std::wstring command_line = QuoteArgument(self) + L" " + QuoteArgument(Wide(flag)) + L" " +
                              std::to_wstring(reinterpret_cast<uintptr_t>(write_end)) + L" " +
                              std::to_wstring(reinterpret_cast<uintptr_t>(secret_read));
  for (const std::u16string& argument : rest) {
    command_line += L" " + QuoteArgument(Wide(argument));
  }
  PROCESS_INFORMATION process;
  bool started = handed && StartWithStandardStreams(self, &command_line, &process);
  // The parent drops the child's ends whether or not the start worked. With its own write end
  // open, the pipe would never report its end.
  CloseHandle(write_end);
  CloseHandle(secret_read);
  if (!started) {
    CloseHandle(read_end);
    return false;
  }
  CloseHandle(process.hThread);
  child->process = reinterpret_cast<intptr_t>(process.hProcess);
  child->pipe = reinterpret_cast<intptr_t>(read_end);
  return true;
}

ChildRead ReadFromChild(ChildProcess* child, char* buffer, size_t capacity,
                        unsigned long milliseconds, size_t* count) {
  // An anonymous pipe cannot be read with a time-out: it is looked into until bytes are there.
  HANDLE pipe = reinterpret_cast<HANDLE>(child->pipe);
  const ULONGLONG deadline = GetTickCount64() + milliseconds;
  for (;;) {
    DWORD available = 0;
    // Fails once the last write end is closed and nothing is left to read.
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) {
      return ChildRead::kEnd;
    }
    if (available > 0) {
      DWORD n = 0;
      // Asking for no more than is there keeps ReadFile from blocking: with 10 bytes available and
      // a capacity of 4, it takes 4 and leaves 6 for the next call.
      DWORD take = available < capacity ? available : static_cast<DWORD>(capacity);
      if (!ReadFile(pipe, buffer, take, &n, nullptr) || n == 0) {
        return ChildRead::kEnd;
      }
      *count = n;
      return ChildRead::kData;
    }
    if (GetTickCount64() >= deadline) {
      return ChildRead::kTimedOut;
    }
    Sleep(2);
  }
}

bool WaitForChild(ChildProcess* child, unsigned long milliseconds, ChildEnd* end) {
  HANDLE process = reinterpret_cast<HANDLE>(child->process);
  // On a time-out nothing is released, so the caller can wait again or call EndChild first.
  if (WaitForSingleObject(process, milliseconds) != WAIT_OBJECT_0) {
    return false;
  }
  if (child->pipe != -1) {
    CloseHandle(reinterpret_cast<HANDLE>(child->pipe));
    child->pipe = -1;
  }
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  CloseHandle(process);
  // Exception codes have the severity "error" in their top bits; exit codes of that size are
  // not made by exit().
  end->exited = (code & 0xC0000000u) != 0xC0000000u;
  end->code = code;
  return true;
}

void EndChild(ChildProcess* child) {
  // Code 1 lacks the two top bits, so WaitForChild reports a child ended this way as exited with
  // 1.
  TerminateProcess(reinterpret_cast<HANDLE>(child->process), 1);
}

namespace {

HANDLE PipeOf(const char16_t* token) {
  std::wstring text = Wide(token);
  wchar_t* end = nullptr;
  unsigned long long value = std::wcstoull(text.c_str(), &end, 10);
  // Zero is refused because its handle would be null, the value that stands for no pipe.
  if (text.empty() || *end != 0 || value == 0) {
    return nullptr;
  }
  HANDLE pipe = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(value));
  // The number comes from the command line, so it is accepted only if it names an open pipe in
  // this process.
  return GetFileType(pipe) == FILE_TYPE_PIPE ? pipe : nullptr;
}

}  // namespace

bool TakeSecret(const char16_t* token, size_t size, std::string* secret) {
  HANDLE pipe = PipeOf(token);
  if (pipe == nullptr) {
    return false;
  }
  secret->assign(size, '\0');
  size_t got = 0;
  while (got < size) {
    DWORD n = 0;
    if (!ReadFile(pipe, &(*secret)[got], static_cast<DWORD>(size - got), &n, nullptr) || n == 0) {
      break;
    }
    got += n;
  }
  CloseHandle(pipe);
  return got == size;
}

void* OpenParentPipe(const char16_t* token) {
  HANDLE pipe = PipeOf(token);
  if (pipe != nullptr) {
    // Processes started later from the child do not inherit the write end, which would keep the
    // pipe open after the child has ended.
    SetHandleInformation(pipe, HANDLE_FLAG_INHERIT, 0);
  }
  return pipe;
}

bool WriteToParent(void* pipe, const char* bytes, size_t count) {
  return WriteAll(static_cast<HANDLE>(pipe), bytes, count);
}

void LetFaultsEndTheProcess() {
  // Critical-error and fault dialogs would hold the process open until someone answered them. The
  // filter below runs for exceptions that nothing else handled.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  SetUnhandledExceptionFilter(EndWithTheException);
}

}  // namespace platform
