// Worker threads for the long operations whose work divides.
#include "worker_pool.h"

#include "temporary_output.h"

#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <new>
#include <thread>
#include <utility>
#include <vector>

namespace {

// The cores this process may run on (its affinity mask, as taskset or a
// container's cpuset leave it), not every core of the machine; taken once,
// when the threads are made.
unsigned coresToRunOn() {
  // A mask of the kernel's size: sched_getaffinity refuses a smaller one.
  for (size_t cpus = 1024; cpus <= (size_t(1) << 22); cpus *= 2) {
    cpu_set_t* const mask = CPU_ALLOC(cpus);
    if (!mask)
      break;
    const size_t bytes = CPU_ALLOC_SIZE(cpus);
    const bool taken = sched_getaffinity(0, bytes, mask) == 0;
    const int count = taken ? CPU_COUNT_S(bytes, mask) : 0;
    CPU_FREE(mask);
    if (taken)
      return unsigned(std::max(count, 1));
    if (errno != EINVAL)
      break;
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

std::atomic<unsigned> threadLimit{0}; // 0: no cap

// The stack of each worker thread: a size of its own, where glibc would size
// a std::thread's by RLIMIT_STACK, which can leave a thread far less than
// the jobs take (the DICOM parse is allowed 512 KiB, and refuses a file
// where its stack holds less) or far more (see the address-space limit
// below).
constexpr size_t kWorkerStack = size_t{1} << 20;

// How long a thread that runs out of work looks out for more before it
// sleeps: waking a sleeping thread takes far longer (a virtual machine first
// has to bring back the core it slept on), and the jobs of one operation
// come close together.
constexpr auto kLookOut = std::chrono::microseconds(250);

// The address-space limit of the process (`ulimit -v`, `prlimit --as`), 0
// when there is none.
rlim_t addressSpaceLimit() {
  rlimit limit;
  return getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY ? limit.rlim_cur : 0;
}

// Under an address-space limit what counts is the address space reserved,
// not the memory used: the workers' stacks count whole, and glibc gives each
// thread that allocates a heap of its own (an arena) that reserves 64 MiB at
// its first allocation. Unbounded, the stacks and heaps of eight threads
// would fill a limit of some hundred megabytes, and allocations fail with
// most of it unused; so the stacks may take an eighth of a limit, the heaps a
// quarter (the threads share them, the main heap at least). Bounds the heaps
// and returns how many of `threads` workers to make.
unsigned boundByTheAddressSpaceLimit(unsigned threads) {
  constexpr rlim_t kHeapReservation = rlim_t{64} << 20;
  const rlim_t limit = addressSpaceLimit();
  if (limit == 0)
    return threads;
  mallopt(M_ARENA_MAX, int(std::max<rlim_t>(1, limit / 4 / kHeapReservation)));
  return unsigned(std::min<rlim_t>(threads, limit / 8 / kWorkerStack));
}

// Living workers::KeepAwake scopes.
std::atomic<int> keptAwake{0};

// Calls `ready` until it is true or kLookOut has passed with no KeepAwake
// living; its last answer.
template <class Ready> bool lookOut(Ready ready) {
  auto until = std::chrono::steady_clock::now() + kLookOut;
  while (!ready()) {
    const auto now = std::chrono::steady_clock::now();
    if (keptAwake.load(std::memory_order_relaxed) > 0)
      until = now + kLookOut;
    else if (now >= until)
      return false;
    std::this_thread::yield();
  }
  return true;
}

} // namespace

// The queue and the threads. A thread takes a job of a group whose waiting
// thread runs its jobs too only while fewer than count() - 1 threads are
// busy, so the waiting thread makes count(); a job of a group kept to the
// workers while fewer than count() are.
//
// One thread per core to run on, or as many as could be made: under a
// process limit (RLIMIT_NPROC, a container's pids limit) or out of memory
// some cannot, and the pool works with the others, down to none, when every
// job runs on the thread that waits for it. With every core's thread made,
// one of them is spare while the waiting thread runs jobs too: it sleeps
// apart, woken only by jobs kept to the workers (see spare()).
class WorkerPool {
public:
  static WorkerPool& instance() {
    static WorkerPool pool;
    return pool;
  }

  // Queues `copies` copies of `job`, or none when one cannot be made (the
  // failure goes on). One thread is woken; each thread that takes a job wakes
  // up to two more while jobs wait, so the queuing thread gets back to work
  // after a single wake-up.
  void push(JobGroup* group, std::function<void()> job, size_t copies) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      const size_t before = queue_.size();
      try {
        for (size_t i = 1; i < copies; ++i)
          queue_.push_back({group, job});
        queue_.push_back({group, std::move(job)});
      } catch (...) {
        queue_.erase(queue_.begin() + std::ptrdiff_t(before), queue_.end());
        throw;
      }
      queued_.store(queue_.size(), std::memory_order_relaxed);
      if (group->workersOnly_)
        queuedForWorkersOnly_.fetch_add(copies, std::memory_order_relaxed);
    }
    wake_.notify_one();
    if (group->workersOnly_)
      spareWake_.notify_one();
  }

  // Wakes the sleeping threads to look out for jobs a while.
  void expect() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      ++expected_;
    }
    wake_.notify_all();
  }

  // Threads out of their sleep: running a job or looking out for one.
  unsigned awake() const { return awake_.load(std::memory_order_relaxed); }

  // Threads that run jobs at once, the waiting thread included: one per core,
  // or those made and one when fewer were made, under the cap of setLimit.
  unsigned threads() const {
    const unsigned made = std::min(cores_, made_.load(std::memory_order_relaxed) + 1);
    const unsigned limit = threadLimit.load(std::memory_order_relaxed);
    return limit == 0 ? made : std::min(limit, made);
  }

  // Whether a worker has been made.
  bool hasWorkers() const { return made_.load(std::memory_order_relaxed) > 0; }

  // Takes the first queued job of `group`, if there is one.
  bool take(JobGroup* group, std::function<void()>& job) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto at = std::find_if(queue_.begin(), queue_.end(),
                                 [group](const Queued& q) { return q.group == group; });
    if (at == queue_.end())
      return false;
    job = std::move(at->job);
    queue_.erase(at);
    queued_.store(queue_.size(), std::memory_order_relaxed);
    return true;
  }

  // Removes the queued jobs of `group`; returns how many.
  size_t drop(JobGroup* group) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto end = std::remove_if(queue_.begin(), queue_.end(),
                                    [group](const Queued& q) { return q.group == group; });
    const size_t dropped = size_t(queue_.end() - end);
    queue_.erase(end, queue_.end());
    queued_.store(queue_.size(), std::memory_order_relaxed);
    if (group->workersOnly_)
      queuedForWorkersOnly_.fetch_sub(dropped, std::memory_order_relaxed);
    return dropped;
  }

  ~WorkerPool() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    spareWake_.notify_all();
    for (const pthread_t thread : threads_)
      pthread_join(thread, nullptr);
  }

private:
  struct Queued {
    JobGroup* group;
    std::function<void()> job;
  };

  WorkerPool() {
    // The workers never take the signals that remove temporary files (they
    // start with the mask of this thread): those go to a thread that blocks
    // them while it creates, renames or removes one.
    const sigset_t removal = temporaryRemovalSignals();
    sigset_t saved;
    pthread_sigmask(SIG_BLOCK, &removal, &saved);
    pthread_attr_t attributes;
    const bool initialised = pthread_attr_init(&attributes) == 0;
    const bool sized = initialised && pthread_attr_setstacksize(&attributes, kWorkerStack) == 0;
    startThreads(boundByTheAddressSpaceLimit(cores_), sized ? &attributes : nullptr);
    if (initialised)
      pthread_attr_destroy(&attributes);
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  }

  // Starts up to `count` workers: fewer when one cannot be made (EAGAIN
  // under a process limit, or no memory for its stack).
  void startThreads(unsigned count, const pthread_attr_t* attributes) {
    try {
      threads_.reserve(count);
    } catch (const std::bad_alloc&) {
      return;
    }
    for (unsigned i = 0; i < count; ++i) {
      awake_.fetch_add(1, std::memory_order_relaxed); // before the thread can sleep
      pthread_t thread;
      if (pthread_create(&thread, attributes, &WorkerPool::startWork, this) != 0) {
        awake_.fetch_sub(1, std::memory_order_relaxed);
        break;
      }
      threads_.push_back(thread); // within the capacity reserved
      made_.fetch_add(1, std::memory_order_relaxed);
    }
  }

  static void* startWork(void* pool) {
    static_cast<WorkerPool*>(pool)->work();
    return nullptr;
  }

  // The first queued job a worker may start now (under the lock): any while
  // fewer than threads() - 1 are busy, one of a group kept to the workers
  // while fewer than threads() are (the waiting thread leaves its core to
  // those).
  std::deque<Queued>::iterator firstToStart() {
    const unsigned busy = busy_.load(std::memory_order_relaxed);
    if (busy + 1 < threads())
      return queue_.begin();
    if (busy >= threads() || queuedForWorkersOnly_.load(std::memory_order_relaxed) == 0)
      return queue_.end();
    return std::find_if(queue_.begin(), queue_.end(),
                        [](const Queued& q) { return q.group->workersOnly_; });
  }

  // Whether this thread is one more than the jobs can use (under the lock):
  // the threads awake fill every core but the one of the waiting thread,
  // which runs jobs too, and no job kept to the workers waits for that core.
  // It neither looks out nor sleeps where a queued job wakes a thread: a
  // thread more than the cores would take turns on them with those that run
  // the jobs, and each wake-up of it would cost a system call.
  // One at most: with the cap of setLimit lowered the others run no job, and
  // sleep as usual, so that its lifting finds them.
  bool spare() const {
    return !spareAsleep_ && awake_.load(std::memory_order_relaxed) >= threads() &&
           queuedForWorkersOnly_.load(std::memory_order_relaxed) == 0;
  }

  // firstToStart() would find one, as seen without the lock.
  bool mayStartOne() const {
    const unsigned busy = busy_.load(std::memory_order_relaxed);
    return (queued_.load(std::memory_order_relaxed) > 0 && busy + 1 < threads()) ||
           (queuedForWorkersOnly_.load(std::memory_order_relaxed) > 0 && busy < threads());
  }

  void work() {
    std::unique_lock<std::mutex> lock(mutex_);
    uint64_t seen = expected_;
    for (;;) {
      const auto canTake = [this] { return firstToStart() != queue_.end(); };
      if (!canTake() && !stopping_ && !spare()) {
        lock.unlock();
        // A queued job is no use while the other threads fill every core.
        lookOut([this] { return mayStartOne(); });
        lock.lock();
      }
      if (!stopping_ && !canTake() && spare()) {
        awake_.fetch_sub(1, std::memory_order_relaxed);
        spareAsleep_ = true;
        spareWake_.wait(lock, [&] { return stopping_ || canTake(); });
        spareAsleep_ = false;
        awake_.fetch_add(1, std::memory_order_relaxed);
      }
      const bool keepLooking = keptAwake.load(std::memory_order_relaxed) > 0;
      if (!stopping_ && !canTake() && expected_ == seen && !keepLooking) {
        awake_.fetch_sub(1, std::memory_order_relaxed);
        wake_.wait(lock, [&] { return stopping_ || canTake() || expected_ != seen; });
        awake_.fetch_add(1, std::memory_order_relaxed);
      }
      if (stopping_)
        return;
      if (!canTake()) { // woken to look out for jobs
        seen = expected_;
        continue;
      }
      const auto at = firstToStart();
      Queued next = std::move(*at);
      queue_.erase(at);
      queued_.store(queue_.size(), std::memory_order_relaxed);
      if (next.group->workersOnly_)
        queuedForWorkersOnly_.fetch_sub(1, std::memory_order_relaxed);
      ++busy_;
      const size_t waiting = canTake() ? queue_.size() : 0;
      lock.unlock();
      // Two more threads at most: the wake-ups spread like a tree.
      for (size_t i = 0; i < std::min<size_t>(waiting, 2); ++i)
        wake_.notify_one();
      next.group->runHere(std::move(next.job));
      lock.lock();
      --busy_;
      if (!queue_.empty())
        wake_.notify_one();
    }
  }

  const unsigned cores_ = coresToRunOn();
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable spareWake_; // the spare thread's: jobs kept to the workers
  std::deque<Queued> queue_;
  std::atomic<size_t> queued_{0}; // queue_.size(), for threads looking out without the lock
  std::atomic<size_t> queuedForWorkersOnly_{0}; // of them, jobs of groups kept to the workers
  std::vector<pthread_t> threads_;
  std::atomic<unsigned> made_{0}; // threads_.size(), for the threads while more are made
  std::atomic<unsigned> awake_{0};
  std::atomic<unsigned> busy_{0}; // threads in a job; changed under the lock
  uint64_t expected_ = 0;         // calls of expect()
  bool spareAsleep_ = false;      // a thread sleeps on spareWake_
  bool stopping_ = false;
};

namespace workers {

unsigned count() {
  // A one-thread run makes no threads.
  if (threadLimit.load(std::memory_order_relaxed) == 1)
    return 1;
  return WorkerPool::instance().threads();
}

void setLimit(unsigned n) { threadLimit.store(n, std::memory_order_relaxed); }

void expectJobs() {
  if (count() > 1)
    WorkerPool::instance().expect();
}

KeepAwake::KeepAwake() {
  keptAwake.fetch_add(1, std::memory_order_relaxed);
  expectJobs();
}

KeepAwake::~KeepAwake() { keptAwake.fetch_sub(1, std::memory_order_relaxed); }

unsigned awake() { return WorkerPool::instance().awake(); }

} // namespace workers

JobGroup::~JobGroup() {
  cancel();
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [this] { return unfinished_ == 0; });
}

void JobGroup::run(std::function<void()> job, size_t copies) {
  if (copies == 0)
    return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    unfinished_ += copies;
    unfinishedNow_.store(unfinished_, std::memory_order_relaxed);
  }
  // The copies that fail to start (a copy of the job or the queue could not
  // be made) are over before the failure goes on: the group waits for none
  // of them.
  size_t started = 0;
  try {
    if (workersOnly_ ? WorkerPool::instance().hasWorkers() : workers::count() > 1) {
      queued_ = true;
      WorkerPool::instance().push(this, std::move(job), copies);
      return;
    }
    for (; started + 1 < copies; ++started)
      runHere(job);
  } catch (...) {
    finished(nullptr, copies - started);
    throw;
  }
  runHere(std::move(job));
}

void JobGroup::runHere(std::function<void()> job) {
  std::exception_ptr error;
  try {
    job();
  } catch (...) {
    error = std::current_exception();
  }
  job = nullptr; // what the job holds goes before the group hears of its end
  finished(error);
}

void JobGroup::waitUntilAtMost(size_t n) {
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (unfinished_ <= n) {
        if (error_)
          std::rethrow_exception(std::exchange(error_, nullptr));
        return;
      }
    }
    std::function<void()> job;
    if (queued_ && !workersOnly_ && WorkerPool::instance().take(this, job)) {
      runHere(std::move(job));
      continue;
    }
    // Every unfinished job is running on a worker: wait for one to end.
    if (lookOut([&] { return unfinishedNow_.load(std::memory_order_relaxed) <= n; }))
      continue;
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return unfinished_ <= n; });
  }
}

void JobGroup::cancel() {
  if (!queued_)
    return;
  if (const size_t dropped = WorkerPool::instance().drop(this))
    finished(nullptr, dropped);
}

void JobGroup::finished(std::exception_ptr error, size_t jobs) {
  const std::lock_guard<std::mutex> lock(mutex_);
  unfinished_ -= jobs;
  unfinishedNow_.store(unfinished_, std::memory_order_relaxed);
  if (error && !error_)
    error_ = error;
  done_.notify_all();
}

void parallelFor(size_t n, const std::function<void(size_t)>& body) {
  const size_t threads = std::min<size_t>(n, workers::count());
  if (threads <= 1) {
    for (size_t i = 0; i < n; ++i)
      body(i);
    return;
  }
  std::atomic<size_t> next{0};
  const auto loop = [&] {
    for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < n;) {
      try {
        body(i);
      } catch (...) {
        next.store(n, std::memory_order_relaxed);
        throw;
      }
    }
  };
  JobGroup group;
  group.run(loop, threads - 1);
  std::exception_ptr error;
  try {
    loop();
  } catch (...) {
    error = std::current_exception();
  }
  group.cancel(); // the queued loops find nothing left to do
  if (error) {
    try {
      group.wait();
    } catch (...) {
    }
    std::rethrow_exception(error);
  }
  group.wait();
}
