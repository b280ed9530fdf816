// The one timing rule of the in-process benchmarks: the median of several runs of an action, in
// milliseconds. For the bench programs only; single-threaded.
#pragma once
#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace tarnholm::bench {

inline double median_ms(int repetitions, const std::function<void()>& action) {
  std::vector<double> times;
  for (int i = 0; i < repetitions; ++i) {
    const auto start = std::chrono::steady_clock::now();
    action();
    times.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace tarnholm::bench
