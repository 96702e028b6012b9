// The machine-wide lock of the runs that flash, so that two runs never write firmware to the
// same adapters at once: a lock file beside the log, opened like the log (never through a link,
// only in the administrators' own folders). Windows holds it open shared with no one, in a
// folder where a standard user can create nothing, and the file itself admits only SYSTEM and
// Administrators; the host build takes flock on it.
#ifndef FLINTMERE_PLATFORM_RUN_LOCK_H_
#define FLINTMERE_PLATFORM_RUN_LOCK_H_

namespace platform {

struct RunLock;

// Takes the lock without waiting; `*held` is true, and the result null, when another process
// holds it. A lock left by a run that died is taken. When the lock cannot be had for any other
// reason, the result is null, `*held` false and `*error` the error number of the lock file (as
// for a log that cannot be opened): no run may then flash, since it cannot know that it is
// alone.
RunLock* TakeRunLock(const char16_t* lock_file, bool* held, unsigned long* error);

// Releases and frees the lock; null does nothing. The process's end releases it too.
void ReleaseRunLock(RunLock* lock);

// Whether this process holds the lock now: the log is then held for the whole run.
bool HoldsRunLock();

}  // namespace platform

#endif  // FLINTMERE_PLATFORM_RUN_LOCK_H_
