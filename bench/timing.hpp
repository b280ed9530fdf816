// The timing rules of the in-process benchmarks: the median of several runs of an action, or the
// fastest, in milliseconds, by the wall clock or by the calling thread's CPU time (for a ratio
// between sizes: the other programs of a busy machine add nothing to it). For the bench programs
// only; single-threaded.
#pragma once
#include <time.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace tarnholm::bench {

enum class Clock { wall, thread_cpu };

inline double now_ms(Clock clock) {
  if (clock == Clock::wall) {
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  timespec cpu{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
  return static_cast<double>(cpu.tv_sec) * 1e3 + static_cast<double>(cpu.tv_nsec) / 1e6;
}

// Each run's time, sorted.
inline std::vector<double> sorted_ms(int repetitions, const std::function<void()>& action,
                                     Clock clock) {
  std::vector<double> times;
  for (int i = 0; i < repetitions; ++i) {
    const double start = now_ms(clock);
    action();
    times.push_back(now_ms(clock) - start);
  }
  std::sort(times.begin(), times.end());
  return times;
}

inline double median_ms(int repetitions, const std::function<void()>& action,
                        Clock clock = Clock::wall) {
  const auto times = sorted_ms(repetitions, action, clock);
  return times[times.size() / 2];
}

inline double fastest_ms(int repetitions, const std::function<void()>& action,
                         Clock clock = Clock::wall) {
  return sorted_ms(repetitions, action, clock).front();
}

}  // namespace tarnholm::bench
