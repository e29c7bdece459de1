// Whole-process runs for the benchmarks that set our program against a
// command-line reference: each run is a fresh process (fork, exec, wait) with
// its console output discarded. A timed run is timed on the steady clock from
// the fork to the end of the wait, and nothing else is done meanwhile. A
// memory run measures the program's peak memory instead: its peak resident
// set and the memory files it holds, sampled every 5 ms from its exec on and
// read once more as it exits (memory_sampler.h; the kernel's peak for the
// child would count the benchmark's own pages, which the child holds until it
// execs); the child is traced for that last look (it stops at its exec and as
// it exits, while its memory is still there), and signals pass through. Two
// programs are compared by the median of alternating runs, so both see the
// same machine load and the same warm page cache.
#pragma once

#include "bench_timing.h"
#include "memory_sampler.h"

#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

struct ProcessRun {
  double seconds = 0; // a timed run's
  double peakMiB = 0; // a memory run's
  int status = -1;    // exit status, or 128 + signal
};

enum class Measure { Time, Memory };

// Runs argv[0] (a path) with the arguments, output to /dev/null.
inline ProcessRun runProcess(const std::vector<std::string>& argv, Measure measure) {
  ProcessRun run;
  const bool traced = measure == Measure::Memory;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<char*> args;
    for (const std::string& a : argv)
      args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (traced)
      ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  if (pid < 0)
    return run;
  int status = 0;
  if (!traced) {
    if (waitpid(pid, &status, 0) != pid)
      return run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  } else {
    uint64_t atExit = 0;
    MemorySampler sampler(pid);
    while (waitpid(pid, &status, 0) == pid && WIFSTOPPED(status)) {
      int signal = WSTOPSIG(status);
      if (status >> 8 == (SIGTRAP | PTRACE_EVENT_EXIT << 8)) {
        atExit = memoryOf(pid);
        signal = 0;
      } else if (signal == SIGTRAP) { // the stop at its exec
        ptrace(PTRACE_SETOPTIONS, pid, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL);
        signal = 0;
      }
      ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(intptr_t(signal)));
    }
    run.peakMiB = double(std::max(sampler.peak(), atExit)) / (1 << 20);
  }
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

// Medians of `runs` alternating calls of a and b (a, b, a, b, ...), after one
// untimed call of each.
struct AlternatingMedians {
  double a = 0;
  double b = 0;
};
inline AlternatingMedians alternatingMedians(int runs, const std::function<double()>& a,
                                             const std::function<double()>& b) {
  const std::vector<double> m =
      alternatingMedians(runs, std::vector<std::function<double()>>{a, b});
  return {m[0], m[1]};
}

// The machine's core count and its load, for the head of a report.
inline unsigned coreCount() { return std::max(1u, std::thread::hardware_concurrency()); }
inline double loadAverage() {
  double load[1] = {0};
  return getloadavg(load, 1) == 1 ? load[0] : -1;
}
