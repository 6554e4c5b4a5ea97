/*
 * Times a set of cases in turns and sums up their times. RunInterleaved appends to each case's
 * micros and failures, which PrintSpread and PrintMedianRatio then read through SpreadOf, so the
 * run comes first.
 */
#include "bench/support/interleaved_run.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <numeric>
#include <thread>

namespace benchsupport {

void RunInterleaved(std::vector<TimedCase>& cases, int rounds, int warmUp, std::chrono::milliseconds idleGap) {
  std::vector<size_t> order(cases.size());
  std::iota(order.begin(), order.end(), size_t{0});
  for (int round = -warmUp; round < rounds; ++round) {
    // With two cases the first round runs 1, 0 and the second 0, 1.
    std::next_permutation(order.begin(), order.end());  // after the last arrangement, the first again
    for (const size_t k : order) {
      TimedCase& timed = cases[k];
      if (idleGap.count() > 0) std::this_thread::sleep_for(idleGap);
      const auto start = std::chrono::steady_clock::now();
      const bool ok = timed.run();
      const auto end = timed.endedAt ? timed.endedAt() : std::chrono::steady_clock::now();
      const double us = std::chrono::duration<double, std::micro>(end - start).count();
      if (timed.after) timed.after();
      // Negative rounds are the warm-up: they run and clean up in full but leave no time and no
      // failure behind. A failed timed run still adds its time.
      if (round < 0) continue;
      timed.micros.push_back(us);
      if (!ok) ++timed.failures;
    }
  }
}

Spread SpreadOf(std::vector<double> micros) {
  Spread spread;
  if (micros.empty()) return spread;
  std::sort(micros.begin(), micros.end());
  spread.median = micros[micros.size() / 2];
  // The times are sorted, so 300 runs give the median at index 150 and p99 at index 297.
  spread.p99 = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
  spread.max = micros.back();
  return spread;
}

void PrintSpread(const TimedCase& timed) {
  const Spread s = SpreadOf(timed.micros);
  std::printf("  %-34s median %8.1f  p99 %8.1f  max %8.1f us  (%zu runs, %d failed)\n", timed.name.c_str(), s.median,
              s.p99, s.max, timed.micros.size(), timed.failures);
}

double PrintMedianRatio(const char* label, const TimedCase& measured, const TimedCase& floor, double target) {
  const double bare = SpreadOf(floor.micros).median;
  // An empty or zero floor gives ratio 0 instead of a division by zero.
  const double ratio = bare > 0 ? SpreadOf(measured.micros).median / bare : 0;
  if (target > 0) {
    std::printf("%s: %.3f (target <= %.2f)\n", label, ratio, target);
  } else {
    std::printf("%s: %.3f\n", label, ratio);
  }
  return ratio;
}

}  // namespace benchsupport
