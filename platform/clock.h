// Wall-clock time and local time. Tests replace the clock to reach a given moment.
#pragma once

#include <cstdint>
#include <functional>

namespace tb {

// Milliseconds since 1970 (UTC).
int64_t NowMillis();
// Replaces the clock for tests; an empty function restores the system clock.
void SetClockForTest(std::function<int64_t()> clock);

struct LocalTime {
  int year, month, day;           // month 1-12
  int hour, minute, second, millisecond;
  int utcOffsetMinutes;           // local time minus UTC
};

// The local time (TZ rules of the process) of a moment given in milliseconds since 1970.
LocalTime ToLocalTime(int64_t millis);
inline LocalTime LocalNow() { return ToLocalTime(NowMillis()); }

}  // namespace tb
