// The memory a running process takes, sampled every 10 ms while a test waits
// for it: its resident set plus the memory files it holds open (anonymous
// files, such as an inflated data set, whose pages are memory that no
// mapping shows).
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <thread>

// One sample, in bytes; 0 once the process is gone.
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
