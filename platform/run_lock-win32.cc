// platform/run_lock.h for Windows. Only Windows-specific code belongs in this file.
#include <windows.h>

#include "platform/run_lock.h"

namespace platform {

struct RunLock {
  HANDLE mutex;
};

RunLock* TakeRunLock(const char16_t*, bool* held) {
  *held = false;
  HANDLE mutex = CreateMutexW(nullptr, FALSE, L"Global\\Flintmere-Flash");
  if (mutex == nullptr) {
    // It exists, made by another account that does not let this one wait on it: in use.
    *held = GetLastError() == ERROR_ACCESS_DENIED;
    return nullptr;
  }
  // Existing alone is not held: the owner may have released it while its handle lives on.
  // WAIT_ABANDONED: the owner died without releasing it; the lock is now ours.
  DWORD wait = WaitForSingleObject(mutex, 0);
  if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED) {
    *held = wait == WAIT_TIMEOUT;
    CloseHandle(mutex);
    return nullptr;
  }
  return new RunLock{mutex};
}

void ReleaseRunLock(RunLock* lock) {
  if (lock == nullptr) {
    return;
  }
  ReleaseMutex(lock->mutex);
  CloseHandle(lock->mutex);
  delete lock;
}

}  // namespace platform
