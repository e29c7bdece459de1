// The memory a running program takes, sampled every 5 ms while a test or a
// benchmark waits for it: the peak of its resident set (the kernel's count,
// VmHWM) plus the memory files it holds open (anonymous files, such as an
// inflated data set, whose pages are memory that no mapping shows).
//
// Only the program counts, from its exec on: a forked child holds a copy of
// its parent's resident pages until it execs, and the kernel's peak for the
// child (getrusage's ru_maxrss) counts them too, so it would report the
// parent's memory as the program's.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <thread>

// One sample, in bytes: 0 while `pid` has not yet exec'd another program,
// and once it is gone.
uint64_t memoryOf(pid_t pid);

class MemorySampler {
public:
  explicit MemorySampler(pid_t pid);
  ~MemorySampler();
  MemorySampler(const MemorySampler&) = delete;
  MemorySampler& operator=(const MemorySampler&) = delete;

  // Stops sampling; the largest sample.
  uint64_t peak();

private:
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> peak_{0};
  std::thread thread_;
};
