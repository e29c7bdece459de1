// OrderedWork: runs work(i) for i = 0 .. n - 1 on the worker threads and hands
// the results back in index order, so that what a caller does with them (its
// console output, its records) comes out exactly as from a loop on one
// thread. Items are queued at most `window` ahead of the item taken last,
// which bounds the results held at once.
//
// The thread that makes the object takes the results, and while it waits
// for one it runs queued items too, so a wait keeps its core busy, but only
// where a parse goes as deep on its stack as on a worker's
// (parsesGoFullDepthHere): the DICOM reads measure how deep a parse may go
// against the stack they run on, so an item's result never depends on which
// thread took it. On a smaller stack (the main thread under a small
// `ulimit -s`) every item runs on a worker, whose stack the pool made
// (JobsRunOn::WorkersOnly), one at a time with one thread (workers::count()
// 1); only a pool that could make no worker at all (a process limit) has the
// taking thread run them then, when it queues them.
//
// work must not touch anything another thread uses; what it throws is thrown
// again by take() of its item. Leaving the object (also by an exception
// while the results are used) drops the items not started and waits for the
// running ones; so does pause(), for a caller that must do something with no
// item running (the next take() queues the dropped items again).
#pragma once

#include "dicom_stream.h"
#include "worker_pool.h"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

template <class Result> class OrderedWork {
public:
  OrderedWork(size_t count, size_t window, std::function<Result(size_t)> work)
      : work_(std::move(work)), slots_(count), window_(window < 1 ? 1 : window) {}

  OrderedWork(const OrderedWork&) = delete;
  OrderedWork& operator=(const OrderedWork&) = delete;

  // The result of item i; items are taken once each, in order from 0.
  Result take(size_t i) {
    Slot& slot = slots_[i];
    queueUpTo(i, std::min(slots_.size(), i + window_));
    for (;;) {
      size_t unfinished;
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (slot.finished)
          break;
        unfinished = queued_ - finished_;
      }
      group_.waitUntilAtMost(unfinished - 1); // one more item has finished
    }
    if (slot.error)
      std::rethrow_exception(slot.error);
    Result result = std::move(*slot.result);
    slot.result.reset();
    return result;
  }

  // Runs work(i) once more, where the items run, and returns its result
  // (or throws what it threw): for an item taken already that is to run again
  // alone, after pause().
  Result again(size_t i) {
    std::optional<Result> result;
    std::exception_ptr error;
    group_.run([&] {
      try {
        result = work_(i);
      } catch (...) {
        error = std::current_exception();
      }
    });
    group_.wait();
    if (error)
      std::rethrow_exception(error);
    return std::move(*result);
  }

  // Returns once no item runs: the items queued but not started are dropped
  // (a later take() queues them again), the running ones have finished.
  void pause() {
    group_.cancel();
    group_.wait();
    const std::lock_guard<std::mutex> lock(mutex_);
    for (Slot& slot : slots_) {
      if (slot.queued && !slot.finished) {
        slot.queued = false;
        --queued_;
      }
    }
  }

private:
  struct Slot {
    std::optional<Result> result;
    std::exception_ptr error;
    bool queued = false; // handed to the workers (the taker's thread only)
    bool finished = false;
  };

  // Queues the items from `begin` to `end` that are not queued.
  void queueUpTo(size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
      if (slots_[i].queued)
        continue;
      group_.run([this, i] { runItem(i); });
      slots_[i].queued = true;
      ++queued_;
    }
  }

  void runItem(size_t i) {
    Slot& slot = slots_[i];
    try {
      slot.result = work_(i);
    } catch (...) {
      slot.error = std::current_exception();
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    slot.finished = true;
    ++finished_;
  }

  std::function<Result(size_t)> work_;
  std::vector<Slot> slots_;
  const size_t window_;
  std::mutex mutex_;
  size_t queued_ = 0;   // items handed to the workers and not dropped (the taker's thread only)
  size_t finished_ = 0; // items done, under mutex_
  // Last: it waits for running items before the slots go.
  JobGroup group_{parsesGoFullDepthHere() ? JobsRunOn::AnyThread : JobsRunOn::WorkersOnly};
};
