// Wall-clock timing for the benchmarks: the steady clock, the fastest of a
// few runs (the others carry page faults, cache misses and the scheduler).
#pragma once

#include <algorithm>
#include <chrono>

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
