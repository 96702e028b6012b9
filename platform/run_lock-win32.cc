// platform/run_lock.h for Windows. Only Windows-specific code belongs in this file.
#include <windows.h>

#include "platform/run_lock.h"
#include "platform/tool_files.h"

namespace platform {

struct RunLock {
  HANDLE file;
};

namespace {
bool g_holds = false;
}

bool HoldsRunLock() {
  return g_holds;
}

// A named object would do as well, but any account may create a name in Global\ first, hold
// it, or deny administrators access to it; the lock file sits where only they can.
RunLock* TakeRunLock(const char16_t* lock_file, bool* held, unsigned long* error) {
  *held = false;
  *error = 0;
  HANDLE file = static_cast<HANDLE>(OpenToolLockHandle(lock_file, error, held));
  if (file == nullptr) {
    return nullptr;
  }
  g_holds = true;
  return new RunLock{file};
}

void ReleaseRunLock(RunLock* lock) {
  if (lock == nullptr) {
    return;
  }
  g_holds = false;
  CloseHandle(lock->file);
  delete lock;
}

}  // namespace platform
