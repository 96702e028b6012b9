// platform/local_time.h for POSIX. Only POSIX-specific code belongs in this file.
#include <time.h>

#include <atomic>

#include "platform/local_time.h"
#include "platform/local_time_internal.h"

namespace platform {

// On failure neither output is written; on success an offset of, say, 19800 seconds becomes 330
// minutes.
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

namespace {

// Seconds east of UTC, written by NoteUtcOffset and read by LocalTimeAtFault; 0 until first noted,
// which makes the fault's time UTC.
std::atomic<long> g_utc_offset(0);

}  // namespace

void NoteUtcOffset() {
  time_t now = time(nullptr);
  struct tm local;
  // A failed lookup keeps the offset noted before.
  if (now != static_cast<time_t>(-1) && localtime_r(&now, &local) != nullptr) {
    g_utc_offset.store(local.tm_gmtoff);
  }
}

bool LocalTimeAtFault(LocalTime* out) {
  struct timespec now;
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) {
    return false;
  }
  long long seconds = static_cast<long long>(now.tv_sec) + g_utc_offset.load();
  // Rounds down, where plain division would round towards zero: second -1 gives day -1 and of_day
  // 86399, which is 23:59:59 on the day before.
  long long days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
  long long of_day = seconds - days * 86400;
  out->weekday = static_cast<int>((days % 7 + 11) % 7);  // 1970-01-01 was a Thursday
  // Days since 1970-01-01 to a civil date, in eras of 400 years that begin on 1 March.
  long long z = days + 719468;
  // Day 0 gives z 719468, era 4, day_of_era 135080, year_of_era 369 and day_of_year 306. From that
  // month_index is 10, which is January, and the day is 1. As the counted year begins in March,
  // January and February add one to it: 369 + 1600 + 1 = 1970.
  long long era = (z >= 0 ? z : z - 146096) / 146097;
  long long day_of_era = z - era * 146097;
  long long year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  long long day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  long long month_index = (5 * day_of_year + 2) / 153;
  out->day = static_cast<int>(day_of_year - (153 * month_index + 2) / 5 + 1);
  out->month = static_cast<int>(month_index < 10 ? month_index + 3 : month_index - 9);
  out->year = static_cast<int>(year_of_era + era * 400 + (out->month <= 2 ? 1 : 0));
  out->hour = static_cast<int>(of_day / 3600);
  out->minute = static_cast<int>(of_day / 60 % 60);
  out->second = static_cast<int>(of_day % 60);
  return true;
}

}  // namespace platform
