// The judged run of every benchmark: the cases take turns, one round trip of each per round, so
// drift in the machine's load hits every case alike. The order goes through every arrangement of
// the cases from round to round, so each case comes after each other case (and after itself, across
// a round's end) as often as the next: a case that runs slower after another one then weighs on
// every case alike, not on the one that always follows it. Each case keeps its times; the summary
// gives median, p99 and max.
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

// Runs warmUp untimed rounds, then rounds timed ones. With an idle gap, the runner sleeps that
// long before every run, so that each case starts from an idle machine instead of right after
// another one.
void RunInterleaved(std::vector<TimedCase>& cases, int rounds, int warmUp = 10,
                    std::chrono::milliseconds idleGap = std::chrono::milliseconds(0));
Spread SpreadOf(std::vector<double> micros);
// "name  median M  p99 P  max X us  (failures F)"
void PrintSpread(const TimedCase& timed);
// Prints "label: R (target <= T)" for the ratio of the medians of two cases (without the target
// when it is 0) and returns R.
double PrintMedianRatio(const char* label, const TimedCase& measured, const TimedCase& floor, double target);

}  // namespace benchsupport
