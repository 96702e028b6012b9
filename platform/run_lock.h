// The machine-wide lock of the runs that flash, so that two runs never write firmware to the
// same adapters at once. Windows: a named mutex in the Global\ namespace, seen by every session;
// the host build: flock on a lock file beside the log, opened like the log, never through a
// link.
#ifndef FLINTMERE_PLATFORM_RUN_LOCK_H_
#define FLINTMERE_PLATFORM_RUN_LOCK_H_

namespace platform {

struct RunLock;

// Takes the lock without waiting; `*held` is true, and the result null, when another process
// holds it. A lock left by a run that died is taken. When the lock cannot be set up at all (no
// log folder for the lock file), the result is null and `*held` false: the run goes on, as it
// goes on unlogged. `lock_file` names the lock file on the host build; Windows ignores it.
RunLock* TakeRunLock(const char16_t* lock_file, bool* held);

// Releases and frees the lock; null does nothing. The process's end releases it too.
void ReleaseRunLock(RunLock* lock);

}  // namespace platform

#endif  // FLINTMERE_PLATFORM_RUN_LOCK_H_
