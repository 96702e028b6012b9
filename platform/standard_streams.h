// The three standard streams, made sure of before anything else is opened.
#ifndef FLINTMERE_PLATFORM_STANDARD_STREAMS_H_
#define FLINTMERE_PLATFORM_STANDARD_STREAMS_H_

namespace platform {

// Opens each standard stream that the process was started without (descriptors 0 to 2 on the
// host build; the standard handles and the C library's descriptors on Windows) on the null
// device. Otherwise the next file opened would take its number: the log would be written as
// standard output, or the interrupt pipe read as the answers. Input from the null device is at
// its end at once, so an interactive run answers every prompt as end of input.
void OpenMissingStandardStreams();

}  // namespace platform

#endif  // FLINTMERE_PLATFORM_STANDARD_STREAMS_H_
