#include "platform/clock.h"

#include <chrono>
#include <ctime>
#include <mutex>

namespace tb {
namespace {
std::mutex g_clockLock;                    // guards g_testClock
std::function<int64_t()> g_testClock;      // set by tests only
}  // namespace

int64_t NowMillis() {
  {
    std::lock_guard<std::mutex> guard(g_clockLock);
    if (g_testClock) return g_testClock();
  }
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void SetClockForTest(std::function<int64_t()> clock) {
  std::lock_guard<std::mutex> guard(g_clockLock);
  g_testClock = std::move(clock);
}

LocalTime ToLocalTime(int64_t millis) {
  int64_t seconds = millis >= 0 ? millis / 1000 : -((-millis + 999) / 1000);
  time_t t = static_cast<time_t>(seconds);
  struct tm local {};
  localtime_r(&t, &local);
  LocalTime out{};
  out.year = local.tm_year + 1900;
  out.month = local.tm_mon + 1;
  out.day = local.tm_mday;
  out.hour = local.tm_hour;
  out.minute = local.tm_min;
  out.second = local.tm_sec;
  out.millisecond = static_cast<int>(millis - seconds * 1000);
  out.utcOffsetMinutes = static_cast<int>(local.tm_gmtoff / 60);
  return out;
}

}  // namespace tb
