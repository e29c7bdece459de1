// Worker threads for the long operations whose work divides: marching cubes,
// the passes of the mesh build, the DICOM reads.
//
// One process-wide set of threads, one per core the process may run on (its
// affinity mask), started at first use and joined at exit; when fewer can be
// made (a process limit) the pool works with those, down to none. Each has a
// stack of 1 MiB, whatever `ulimit -s` says; under an address-space limit
// their stacks take at most an eighth of it and their heaps (glibc's arenas)
// a quarter. The thread that waits for a group of jobs runs the group's
// queued jobs too, so a wait keeps every core busy, unless the group keeps its
// jobs to the workers: then they run on stacks the pool made, whatever thread
// waits (the main thread's stack is what `ulimit -s` leaves it), and the
// waiting thread's core has a worker of its own. Jobs run no GL and never call
// the progress hook: only the waiting thread (the event thread) reports
// progress, between waits.
//
// JobGroup queues jobs and waits for them; parallelFor runs a loop body over
// an index range. Both hand the first exception a job threw to the thread
// that waits.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>

namespace workers {

// Threads that run jobs at once, the waiting thread included: the number of
// cores the process may run on, or fewer when not every thread could be made
// or under setLimit; at least 1. Starts the threads unless the limit is 1.
unsigned count();

// Caps count() at n (0 lifts the cap). With 1 every job runs on the thread
// that queues it, or, for a group that keeps its jobs to the workers, on one
// worker at a time: the one-core run that tests and benchmarks compare with.
void setLimit(unsigned n);

// Jobs are about to come: sleeping threads wake now and look out for them a
// while (as after a job), so that the first jobs need not wait for wake-ups,
// which take long on a virtual machine. Costs a little processor time when
// none come.
void expectJobs();

// While one lives, threads out of jobs, and threads waiting for a group, look
// out instead of sleeping (sleeping ones wake when it is made): for work in
// rounds close together, such as the passes of one operation, so that no
// round waits for wake-ups. Costs the processor time of the looking out
// (which yields to other work).
class KeepAwake {
public:
  KeepAwake();
  ~KeepAwake();
  KeepAwake(const KeepAwake&) = delete;
  KeepAwake& operator=(const KeepAwake&) = delete;
};

// The threads (beside the callers of waits) out of their sleep: running a
// job or looking out for one.
unsigned awake();

} // namespace workers

// Where the jobs of a group run.
enum class JobsRunOn {
  AnyThread,   // the workers, and the thread that waits for the group meanwhile
  WorkersOnly, // the workers alone, count() at once: never on a thread the pool did not make,
               // unless not one worker could be made, when each runs at once where it is queued
};

// Jobs queued on the worker threads, started in the order they were queued.
class JobGroup {
public:
  explicit JobGroup(JobsRunOn runOn = JobsRunOn::AnyThread)
      : workersOnly_(runOn == JobsRunOn::WorkersOnly) {}
  JobGroup(const JobGroup&) = delete;
  JobGroup& operator=(const JobGroup&) = delete;
  // Drops the jobs not started yet and waits for the running ones.
  ~JobGroup();

  // Queues `copies` runs of `job`; with workers::count() 1 runs them at once
  // (a group kept to the workers: only when the pool has no worker).
  // When they cannot all be queued or started (no memory for a copy of the
  // job or the queue) it throws, and the group waits for none of the copies
  // that did not start.
  void run(std::function<void()> job, size_t copies = 1);
  // Returns once at most n jobs of the group are unfinished, running the
  // group's queued jobs on this thread meanwhile unless the group keeps them
  // to the workers. Rethrows (once) the first exception a job of the group
  // threw.
  void waitUntilAtMost(size_t n);
  void wait() { waitUntilAtMost(0); }
  // Drops the jobs not started yet; the running ones go on.
  void cancel();

private:
  friend class WorkerPool;
  void runHere(std::function<void()> job);
  void finished(std::exception_ptr error, size_t jobs = 1);

  std::mutex mutex_;
  std::condition_variable done_;
  size_t unfinished_ = 0;
  std::atomic<size_t> unfinishedNow_{0}; // unfinished_, for looking out without the lock
  std::exception_ptr error_;
  bool queued_ = false; // a job went to the workers (only the owning thread touches this)
  const bool workersOnly_;
};

// Calls body(i) for every i in [0, n) on up to workers::count() threads, the
// caller included, and returns when every call has returned. After an
// exception the remaining indices are skipped and the first exception is
// rethrown.
void parallelFor(size_t n, const std::function<void(size_t)>& body);
