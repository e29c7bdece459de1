// Wall-clock timing for the benchmarks: the steady clock, the fastest of a
// few runs (the others carry page faults, cache misses and the scheduler), and
// the policy for comparisons with a reference: medians of alternating runs.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

// Seconds that one call of `run` takes.
template <class F> double secondsOf(F&& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The fastest of `runs` calls of `run`, in seconds.
template <class F> double bestSeconds(int runs, F&& run) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i)
    best = std::min(best, secondsOf(run));
  return best;
}

// The same in milliseconds.
template <class F> double bestMilliseconds(int runs, F&& run) {
  return 1000 * bestSeconds(runs, run);
}

inline double median(std::vector<double> values) {
  if (values.empty())
    return 0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One untimed warm-up of every side, then `runs` rounds that run each side
// once in turn (ours first); each side's figure is the median of its runs, so
// a burst of load on a shared machine hits every side alike. Each callable
// runs once and returns the seconds it took (a reference in another process
// reports its own). Every run starts after a short pause, so that it does not
// meet the run before still finishing on other cores (a thread pool's workers
// keep spinning for a while after their work). The medians come back in the
// order of `sides`.
inline std::vector<double> alternatingMedians(int runs,
                                              const std::vector<std::function<double()>>& sides) {
  const auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); };
  for (const auto& side : sides) {
    settle();
    side();
  }
  std::vector<std::vector<double>> times(sides.size());
  for (int i = 0; i < runs; ++i)
    for (size_t s = 0; s < sides.size(); ++s) {
      settle();
      times[s].push_back(sides[s]());
    }
  std::vector<double> medians;
  for (const auto& t : times)
    medians.push_back(median(t));
  return medians;
}
