// OrderedWork: runs work(i) for i = 0 .. n - 1 on worker threads and hands
// the results back in index order, so that what a caller does with them (its
// console output, its records) comes out exactly as from a loop on one
// thread. Workers run at most `window` items ahead of the item taken last,
// which bounds the results held at once. With one thread no thread is
// started: take(i) runs work(i) itself.
//
// work must not touch anything another thread uses; what it throws is thrown
// again by take() of its item. Leaving the object (also by an exception
// while the results are used) stops the workers after the items they are on.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

template <class Result> class OrderedWork {
public:
  OrderedWork(size_t count, unsigned threads, size_t window, std::function<Result(size_t)> work)
      : work_(std::move(work)), slots_(count), window_(std::max<size_t>(window, 1)) {
    const size_t workers = std::min<size_t>(threads, count);
    if (workers < 2)
      return;
    for (size_t t = 0; t < workers; ++t)
      workers_.emplace_back([this] { run(); });
  }

  ~OrderedWork() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& worker : workers_)
      worker.join();
  }

  OrderedWork(const OrderedWork&) = delete;
  OrderedWork& operator=(const OrderedWork&) = delete;

  // The result of item i; items are taken once each, in order from 0.
  Result take(size_t i) {
    Slot& slot = slots_[i];
    if (workers_.empty()) {
      slot.result = work_(i);
    } else {
      std::unique_lock<std::mutex> lock(mutex_);
      taken_ = i + 1;
      wake_.notify_all(); // the window moved on
      done_.wait(lock, [&] { return slot.finished; });
    }
    if (slot.error)
      std::rethrow_exception(slot.error);
    Result result = std::move(*slot.result);
    slot.result.reset();
    return result;
  }

private:
  struct Slot {
    std::optional<Result> result;
    std::exception_ptr error;
    bool finished = false;
  };

  void run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock,
                 [&] { return stopping_ || (next_ < slots_.size() && next_ < taken_ + window_); });
      if (stopping_)
        return;
      const size_t i = next_++;
      lock.unlock();
      Slot& slot = slots_[i];
      try {
        slot.result = work_(i);
      } catch (...) {
        slot.error = std::current_exception();
      }
      lock.lock();
      slot.finished = true;
      done_.notify_all();
    }
  }

  std::function<Result(size_t)> work_;
  std::vector<Slot> slots_;
  const size_t window_;
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable wake_; // workers: an item may start, or stop
  std::condition_variable done_; // the taker: an item finished
  size_t next_ = 0;              // the next item a worker starts
  size_t taken_ = 0;             // items handed to the caller or waited for
  bool stopping_ = false;
};
