// platform/local_time.h for POSIX. Only POSIX-specific code belongs in this file.
#include <time.h>

#include "platform/local_time.h"

namespace platform {

bool GetLocalTimeAndOffset(LocalTime* out, int* utc_offset_minutes) {
  time_t now = time(nullptr);
  struct tm tm;
  if (now == static_cast<time_t>(-1) || localtime_r(&now, &tm) == nullptr) {
    return false;
  }
  out->year = tm.tm_year + 1900;
  out->month = tm.tm_mon + 1;
  out->day = tm.tm_mday;
  out->weekday = tm.tm_wday;
  out->hour = tm.tm_hour;
  out->minute = tm.tm_min;
  out->second = tm.tm_sec;
  *utc_offset_minutes = static_cast<int>(tm.tm_gmtoff / 60);
  return true;
}

bool GetLocalTime(LocalTime* out) {
  int offset = 0;
  return GetLocalTimeAndOffset(out, &offset);
}

}  // namespace platform
