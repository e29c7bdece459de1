// Worker threads: one per core the process may run on, every index of a loop
// once, jobs on several threads, exceptions handed to the waiting thread, the
// bound on unfinished jobs, the one-thread limit that runs everything on the
// caller, and groups kept to the workers, which never run on the caller.
#include "worker_pool.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Restores the thread limit a test changed.
struct ThreadLimit {
  explicit ThreadLimit(unsigned n) { workers::setLimit(n); }
  ~ThreadLimit() { workers::setLimit(0); }
};

TEST(WorkerPool, ParallelForCallsEveryIndexOnce) {
  for (const size_t n : {size_t(0), size_t(1), size_t(7), size_t(1000)}) {
    std::vector<std::atomic<int>> calls(n);
    parallelFor(n, [&](size_t i) { calls[i].fetch_add(1); });
    for (size_t i = 0; i < n; ++i)
      EXPECT_EQ(calls[i].load(), 1) << i << " of " << n;
  }
}

// The cores this thread may run on.
cpu_set_t allowedCores() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  EXPECT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  return allowed;
}

TEST(WorkerPool, CountFollowsTheLimit) {
  const cpu_set_t allowed = allowedCores();
  const unsigned cores = unsigned(CPU_COUNT(&allowed));
  EXPECT_EQ(workers::count(), cores);
  {
    const ThreadLimit one(1);
    EXPECT_EQ(workers::count(), 1u);
  }
  {
    const ThreadLimit many(cores + 5);
    EXPECT_EQ(workers::count(), cores);
  }
}

// A process kept to two cores (`taskset -c 0,1`, a container's cpuset) runs
// two threads, however many cores the machine has. In a process of its own,
// started afresh, where no thread has been made yet.
TEST(WorkerPool, CountIsThatOfTheCoresTheProcessMayRunOn) {
  const cpu_set_t allowed = allowedCores();
  if (CPU_COUNT(&allowed) < 3)
    GTEST_SKIP() << "needs three cores to run on, to leave two";
  cpu_set_t two;
  CPU_ZERO(&two);
  for (int cpu = 0; CPU_COUNT(&two) < 2; ++cpu)
    if (CPU_ISSET(cpu, &allowed))
      CPU_SET(cpu, &two);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (sched_setaffinity(0, sizeof two, &two) != 0)
          std::exit(2);
        std::fprintf(stderr, "%u threads\n", workers::count());
        std::exit(0);
      },
      testing::ExitedWithCode(0), "^2 threads\n$");
}

TEST(WorkerPool, JobsRunOnSeveralThreadsWhenThereAreCores) {
  if (workers::count() < 2)
    GTEST_SKIP() << "one core";
  std::mutex mutex;
  std::set<std::thread::id> threads;
  std::atomic<int> running{0}, together{0};
  parallelFor(64, [&](size_t) {
    const int now = ++running;
    int seen = together.load();
    while (now > seen && !together.compare_exchange_weak(seen, now)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    --running;
    const std::lock_guard<std::mutex> lock(mutex);
    threads.insert(std::this_thread::get_id());
  });
  EXPECT_GT(threads.size(), 1u);
  EXPECT_GT(together.load(), 1);
  EXPECT_LE(together.load(), int(workers::count()));
}

TEST(WorkerPool, OneThreadRunsEverythingOnTheCaller) {
  const ThreadLimit one(1);
  const std::thread::id caller = std::this_thread::get_id();
  bool elsewhere = false;
  parallelFor(50, [&](size_t) { elsewhere = elsewhere || std::this_thread::get_id() != caller; });
  JobGroup group;
  int order = 0, first = -1, second = -1;
  group.run([&] { first = order++; });
  group.run([&] { second = order++; });
  EXPECT_EQ(first, 0) << "ran when queued";
  EXPECT_EQ(second, 1);
  group.wait();
  EXPECT_FALSE(elsewhere);
}

// Calls `check` until it is true or ten seconds have passed; its last answer.
template <class Check> bool within10s(Check check) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!check()) {
    if (std::chrono::steady_clock::now() > until)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A group kept to the workers never runs a job on the thread that queues or
// waits for it: with one thread a worker runs its jobs one at a time; with
// every core count() of them run at once, the waiting thread's core taken
// by a worker, and a wait runs none of them meanwhile.
TEST(WorkerPool, AGroupKeptToTheWorkersRunsOnWorkersOnly) {
  for (const unsigned threads : {1u, 0u}) {
    SCOPED_TRACE(threads);
    const ThreadLimit limit(threads);
    const unsigned atOnce = workers::count();
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> onTheCaller{0}, running{0}, together{0};
    std::atomic<bool> release{false};
    JobGroup group(JobsRunOn::WorkersOnly);
    group.run(
        [&] {
          onTheCaller += std::this_thread::get_id() == caller;
          const int now = ++running;
          int seen = together.load();
          while (now > seen && !together.compare_exchange_weak(seen, now)) {
          }
          while (!release.load())
            std::this_thread::yield();
          --running;
        },
        size_t(atOnce) * 3);
    EXPECT_TRUE(within10s([&] { return together.load() == int(atOnce); }))
        << together.load() << " of " << atOnce << " at once";
    release = true;
    group.wait();
    EXPECT_EQ(together.load(), int(atOnce));
    EXPECT_EQ(onTheCaller.load(), 0);
  }
}

TEST(WorkerPool, TheFirstExceptionReachesTheWaitingThread) {
  std::atomic<int> calls{0};
  EXPECT_THROW(parallelFor(100,
                           [&](size_t i) {
                             ++calls;
                             if (i == 3)
                               throw std::runtime_error("job 3");
                           }),
               std::runtime_error);
  EXPECT_LE(calls.load(), 100);

  JobGroup group;
  group.run([] { throw "text"; });
  group.run([] {});
  try {
    group.wait();
    ADD_FAILURE() << "no exception";
  } catch (const char* text) {
    EXPECT_STREQ(text, "text");
  }
  group.wait(); // handed over once
}

TEST(WorkerPool, WaitUntilAtMostBoundsTheUnfinishedJobs) {
  std::atomic<bool> release{false};
  std::atomic<int> done{0};
  JobGroup group;
  for (int i = 0; i < 6; ++i)
    group.run([&] {
      while (!release.load())
        std::this_thread::yield();
      ++done;
    });
  std::thread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    release = true;
  });
  group.waitUntilAtMost(2);
  EXPECT_GE(done.load(), 4);
  group.wait();
  EXPECT_EQ(done.load(), 6);
  opener.join();
}

// Threads asleep wake when jobs are expected, and sleep again when none come.
TEST(WorkerPool, ExpectedJobsWakeTheThreadsForAWhile) {
  if (workers::count() < 2)
    GTEST_SKIP() << "one core";
  parallelFor(16, [](size_t) {});
  ASSERT_TRUE(within10s([] { return workers::awake() == 0; })) << "threads never sleep";
  EXPECT_TRUE(within10s([] {
    workers::expectJobs();
    return workers::awake() > 0;
  }));
  EXPECT_TRUE(within10s([] { return workers::awake() == 0; })) << "threads stay awake";
  std::atomic<int> calls{0};
  parallelFor(100, [&](size_t) { ++calls; });
  EXPECT_EQ(calls.load(), 100);
}

// Kept awake, threads do not sleep, however long no job comes.
TEST(WorkerPool, KeptAwakeThreadsDoNotSleep) {
  if (workers::count() < 2)
    GTEST_SKIP() << "one core";
  ASSERT_TRUE(within10s([] { return workers::awake() == 0; }));
  // A worker per core, but the waiting thread runs jobs too: the worker of
  // its core sleeps, or it would take turns on the cores with those that run
  // the jobs.
  const unsigned threads = workers::count() - 1;
  {
    const workers::KeepAwake awake;
    ASSERT_TRUE(within10s([&] { return workers::awake() == threads; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // 200 look-outs long
    EXPECT_EQ(workers::awake(), threads);
    std::atomic<int> calls{0};
    parallelFor(100, [&](size_t) { ++calls; });
    EXPECT_EQ(calls.load(), 100);
    EXPECT_EQ(workers::awake(), threads);
  }
  EXPECT_TRUE(within10s([] { return workers::awake() == 0; })) << "threads stay awake";
}

TEST(WorkerPool, CancelDropsTheJobsNotStarted) {
  if (workers::count() < 2)
    GTEST_SKIP() << "one core";
  std::atomic<bool> release{false};
  std::atomic<int> started{0};
  JobGroup group;
  // More jobs than threads, each held until released: some cannot start.
  const int jobs = int(workers::count()) * 3;
  for (int i = 0; i < jobs; ++i)
    group.run([&] {
      ++started;
      while (!release.load())
        std::this_thread::yield();
    });
  while (started.load() < int(workers::count()) - 1)
    std::this_thread::yield();
  group.cancel();
  release = true;
  group.wait();
  EXPECT_LT(started.load(), jobs);
}

// A job whose copies fail after the first few, as a copy does when memory
// runs out: each copy queued or run is one.
struct CopiesFail {
  std::shared_ptr<std::atomic<int>> copiesLeft, runs;
  explicit CopiesFail(int copies)
      : copiesLeft(new std::atomic<int>(copies)), runs(new std::atomic<int>(0)) {}
  CopiesFail(CopiesFail&&) = default;
  CopiesFail(const CopiesFail& other) : copiesLeft(other.copiesLeft), runs(other.runs) {
    if (copiesLeft->fetch_sub(1) <= 0)
      throw std::bad_alloc();
  }
  void operator()() const { ++*runs; }
};

// A job that cannot be queued whole fails the call that queues it, and the
// group is left waiting for none of its copies: wait() returns once the
// copies that did start have ended, and the group takes jobs as before.
// (A wait that never returns fails the test after a minute.)
TEST(WorkerPool, AJobThatCannotBeQueuedFailsRunAndLeavesNothingToWaitFor) {
  for (const unsigned threads : {1u, 0u}) {
    SCOPED_TRACE(threads);
    const ThreadLimit limit(threads);
    const CopiesFail job(2);
    std::promise<void> ended;
    std::thread([&, done = &ended] {
      {
        JobGroup group;
        EXPECT_THROW(group.run(job, 5), std::bad_alloc);
        group.wait();
        EXPECT_LE(job.runs->load(), 2);
        std::atomic<int> calls{0};
        group.run([&] { ++calls; }, 3);
        group.wait();
        EXPECT_EQ(calls.load(), 3);
      }
      done->set_value();
    }).detach();
    ASSERT_EQ(ended.get_future().wait_for(std::chrono::minutes(1)), std::future_status::ready)
        << "the group waits for copies that were never queued";
  }
}

} // namespace
