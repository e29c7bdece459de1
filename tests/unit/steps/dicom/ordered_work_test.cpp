// OrderedWork: every item's result comes back in index order, each item runs
// once and on a worker thread, never on the one that takes the results,
// pause() leaves no item running until the next take queues the dropped ones
// again, and again() runs an item once more on a worker.
#include "ordered_work.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Restores the thread limit a test changed.
struct ThreadLimit {
  explicit ThreadLimit(unsigned n) { workers::setLimit(n); }
  ~ThreadLimit() { workers::setLimit(0); }
};

// Items that each keep a thread busy a little while, counting their starts
// and the items running.
struct CountedItems {
  explicit CountedItems(size_t count) : starts(count) {}

  size_t run(size_t i) {
    ++starts[i];
    ++running;
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
    while (std::chrono::steady_clock::now() < until)
      std::this_thread::yield();
    --running;
    return i * i;
  }

  int startsInAll() const {
    int sum = 0;
    for (const std::atomic<int>& n : starts)
      sum += n.load();
    return sum;
  }

  std::vector<std::atomic<int>> starts;
  std::atomic<int> running{0};
};

TEST(OrderedWork, ResultsComeInOrderAndEachItemRunsOnce) {
  for (const size_t window : {size_t(1), size_t(3), size_t(64)}) {
    SCOPED_TRACE("window " + std::to_string(window));
    CountedItems items(100);
    OrderedWork<size_t> work(100, window, [&](size_t i) { return items.run(i); });
    for (size_t i = 0; i < 100; ++i)
      EXPECT_EQ(work.take(i), i * i);
    for (size_t i = 0; i < 100; ++i)
      EXPECT_EQ(items.starts[i].load(), 1) << i;
  }
}

// The items run on the pool's threads, whose stacks the pool made, whatever
// thread takes the results: also with one thread, and for an item run again.
TEST(OrderedWork, ItemsNeverRunOnTheThreadThatTakesTheResults) {
  for (const unsigned threads : {1u, 0u}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    const ThreadLimit limit(threads);
    const std::thread::id taker = std::this_thread::get_id();
    std::atomic<int> onTheTaker{0};
    OrderedWork<size_t> work(50, 4, [&](size_t i) {
      onTheTaker += std::this_thread::get_id() == taker;
      return i;
    });
    for (size_t i = 0; i < 50; ++i) {
      EXPECT_EQ(work.take(i), i);
      if (i == 20) {
        work.pause();
        EXPECT_EQ(work.again(i), i);
      }
    }
    EXPECT_EQ(onTheTaker.load(), 0);
  }
}

TEST(OrderedWork, PauseLeavesNoItemRunningAndTheDroppedOnesComeLater) {
  if (workers::count() < 2)
    GTEST_SKIP() << "one core";
  const size_t count = 200;
  CountedItems items(count);
  OrderedWork<size_t> work(count, workers::count() * 4, [&](size_t i) { return items.run(i); });
  for (size_t i = 0; i < count; ++i) {
    EXPECT_EQ(work.take(i), i * i);
    if (i % 50 != 10)
      continue;
    work.pause();
    EXPECT_EQ(items.running.load(), 0) << "after item " << i;
    // Nothing starts while paused, however long.
    const int started = items.startsInAll();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(items.startsInAll(), started) << "after item " << i;
  }
  for (size_t i = 0; i < count; ++i)
    EXPECT_EQ(items.starts[i].load(), 1) << i;
}

} // namespace
