// platform/local_time.h for Windows. Only Windows-specific code belongs in this file.
#include <windows.h>

#include "platform/local_time.h"

namespace platform {

bool GetLocalTime(LocalTime* out) {
  SYSTEMTIME now;
  ::GetLocalTime(&now);
  out->year = now.wYear;
  out->month = now.wMonth;
  out->day = now.wDay;
  out->weekday = now.wDayOfWeek;
  out->hour = now.wHour;
  out->minute = now.wMinute;
  out->second = now.wSecond;
  return true;
}

}  // namespace platform
