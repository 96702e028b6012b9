// The standard streams, the same through the C library on every platform once they are sure
// to exist; InitializeProcess (process.h) puts them into byte-exact mode first. Where input ends
// is decided in standard_streams_internal.h.
#ifndef FLINTMERE_PLATFORM_STANDARD_STREAMS_H_
#define FLINTMERE_PLATFORM_STANDARD_STREAMS_H_

#include <cstddef>

namespace platform {

void WriteStandardOutput(const char* bytes, size_t count);  // writes and flushes
void WriteStandardError(const char* bytes, size_t count);   // writes and flushes

// Standard input, one byte at a time; -1 at end of input or on a read error. One byte may be
// pushed back and is then the next one read.
int ReadInputByte();
void UnreadInputByte(int byte);

}  // namespace platform

#endif  // FLINTMERE_PLATFORM_STANDARD_STREAMS_H_
