// platform/local_time.h for Windows. Only Windows-specific code belongs in this file.
#include <windows.h>

#include "platform/local_time.h"
#include "platform/local_time_internal.h"

namespace platform {

namespace {

void CopyTime(const SYSTEMTIME& time, LocalTime* out) {
  out->year = time.wYear;
  out->month = time.wMonth;
  out->day = time.wDay;
  out->weekday = time.wDayOfWeek;
  out->hour = time.wHour;
  out->minute = time.wMinute;
  out->second = time.wSecond;
}

}  // namespace

bool GetLocalTime(LocalTime* out) {
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  CopyTime(now, out);
  return true;
}

bool GetLocalTimeAndOffset(LocalTime* out, int* utc_offset_minutes) {
  SYSTEMTIME utc;
  SYSTEMTIME local;
  GetSystemTime(&utc);
  if (!SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) {
    return false;
  }
  FILETIME utc_file;
  FILETIME local_file;
  if (!SystemTimeToFileTime(&utc, &utc_file) || !SystemTimeToFileTime(&local, &local_file)) {
    return false;
  }
  auto ticks = [](const FILETIME& f) {
    return static_cast<long long>((static_cast<unsigned long long>(f.dwHighDateTime) << 32) |
                                  f.dwLowDateTime);
  };
  // 100-ns ticks; both come from one instant, so the difference is whole minutes.
  long long difference = ticks(local_file) - ticks(utc_file);
  *utc_offset_minutes = static_cast<int>(difference / (60LL * 10000000LL));
  CopyTime(local, out);
  return true;
}

// The system's own clock call uses no C runtime: the ordinary one serves at a fault too.
bool LocalTimeAtFault(LocalTime* out) {
  return GetLocalTime(out);
}

void NoteUtcOffset() {}

}  // namespace platform
