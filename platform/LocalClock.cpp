/*
 * Reads the system clock once and splits it into local calendar fields, keeping the defaults of
 * LocalTime when the conversion fails.
 */
#include "platform/LocalClock.h"

#include <ctime>

namespace leafcutter::platform {

LocalTime LocalNow() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  LocalTime t;
  if (!localtime_r(&now, &tm)) return t;
  t.Year = tm.tm_year + 1900;
  t.Month = tm.tm_mon + 1;
  t.Day = tm.tm_mday;
  t.Hour = tm.tm_hour;
  t.Minute = tm.tm_min;
  t.Second = tm.tm_sec;
  t.UtcOffsetSeconds = tm.tm_gmtoff;
  return t;
}

}  // namespace leafcutter::platform
