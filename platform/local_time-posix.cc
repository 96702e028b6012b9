// platform/local_time.h for POSIX. Only POSIX-specific code belongs in this file.
#include <time.h>

#include "platform/local_time.h"

namespace platform {

bool GetLocalTime(LocalTime* out) {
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
  return true;
}

}  // namespace platform
