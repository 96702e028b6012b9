// What the local time gives the rest of platform/: the fault guard notes the offset from UTC
// that LocalTimeAtFault will use.
#ifndef FLINTMERE_PLATFORM_LOCAL_TIME_INTERNAL_H_
#define FLINTMERE_PLATFORM_LOCAL_TIME_INTERNAL_H_

namespace platform {

// Notes the current offset from UTC for LocalTimeAtFault.
void NoteUtcOffset();

}  // namespace platform

#endif  // FLINTMERE_PLATFORM_LOCAL_TIME_INTERNAL_H_
