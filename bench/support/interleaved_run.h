// The judged run of every benchmark: the cases take turns, one round trip of each per round with
// the order rotated every round, so drift in the machine's load hits every case alike. Each case
// keeps its times; the summary gives median, p99 and max.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace benchsupport {

struct TimedCase {
  std::string name;
  std::function<bool()> run;     // one round trip; false when it failed
  std::function<void()> after;   // untimed clean-up after each run (may be empty)
  // When set, where the run's time ends: the moment the library called the host back, rather than
  // when the host's thread, woken by that callback, got back to the runner.
  std::function<std::chrono::steady_clock::time_point()> endedAt;
  std::vector<double> micros;
  int failures = 0;
};

struct Spread {
  double median = 0;
  double p99 = 0;
  double max = 0;
};

// Runs warmUp untimed rounds, then rounds timed ones.
void RunInterleaved(std::vector<TimedCase>& cases, int rounds, int warmUp = 10);
Spread SpreadOf(std::vector<double> micros);
// "name  median M  p99 P  max X us  (failures F)"
void PrintSpread(const TimedCase& timed);
// Prints "label: R (target <= T)" for the ratio of the medians of two cases (without the target
// when it is 0) and returns R.
double PrintMedianRatio(const char* label, const TimedCase& measured, const TimedCase& floor, double target);

}  // namespace benchsupport
