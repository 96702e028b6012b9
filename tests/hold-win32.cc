// Test helper for the Windows build: holds what another process would hold while a test runs
// the program. Usage: hold mutex NAME | hold read FILE | hold lock FILE. Prints "held" once it
// holds it, then keeps it until its standard input ends.
#include <windows.h>

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    return 120;
  }
  HANDLE handle = nullptr;
  if (std::wcscmp(argv[1], L"mutex") == 0) {
    handle = CreateMutexW(nullptr, TRUE, argv[2]);
  } else if (std::wcscmp(argv[1], L"read") == 0) {
    // As a log viewer opens a file: reading, and letting others read and write.
    handle = CreateFileW(argv[2], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      handle = nullptr;
    }
  } else if (std::wcscmp(argv[1], L"lock") == 0) {
    // As a run holds the run lock: open, shared with no one.
    handle = CreateFileW(argv[2], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      handle = nullptr;
    }
  }
  if (handle == nullptr) {
    std::printf("failed %lu\n", GetLastError());
    return 1;
  }
  std::printf("held\n");
  std::fflush(stdout);
  char buffer[64];
  while (std::fread(buffer, 1, sizeof(buffer), stdin) > 0) {
  }
  CloseHandle(handle);
  return 0;
}
