// The local time of day, as the log's time stamps show it.
#ifndef FLINTMERE_PLATFORM_LOCAL_TIME_H_
#define FLINTMERE_PLATFORM_LOCAL_TIME_H_

namespace platform {

struct LocalTime {
  int year;
  int month;    // 1..12
  int day;      // 1..31
  int weekday;  // 0 = Sunday
  int hour;
  int minute;
  int second;
};
bool GetLocalTime(LocalTime* time);

// The current local time and its distance from UTC, in minutes east, both of one instant.
bool GetLocalTimeAndOffset(LocalTime* time, int* utc_offset_minutes);

// For a fault's report: the local time without the C library's time zone machinery, as a
// signal handler may take it (POSIX: at the offset from UTC that the fault guard noted last, at
// start-up and before each vendor call; Windows: the system's own clock call needs none).
bool LocalTimeAtFault(LocalTime* time);

}  // namespace platform

#endif  // FLINTMERE_PLATFORM_LOCAL_TIME_H_
