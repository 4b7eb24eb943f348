// The local wall clock with its offset from UTC.
#pragma once

namespace leafcutter::platform {

struct LocalTime {
  int Year = 1970;  // e.g. 2026
  int Month = 1;    // 1..12
  int Day = 1;      // 1..31
  int Hour = 0;     // 0..23
  int Minute = 0;
  int Second = 0;
  long UtcOffsetSeconds = 0;  // local time minus UTC
};

// The current local time (localtime_r, tm_gmtoff).
LocalTime LocalNow();

}  // namespace leafcutter::platform
