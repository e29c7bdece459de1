// OrderedWork: every item's result comes back in index order, each item runs
// once, on the thread that takes the results only where a parse goes as deep
// there as on a worker, pause() leaves no item running until the next take
// queues the dropped ones again, and again() runs an item once more.
#include "ordered_work.h"
#include "step_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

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

// The thread that takes the results runs items too while it waits, but only
// where its stack lets a parse go as deep as a worker's does: on a smaller
// stack every item, an item run again included, runs on the pool's threads,
// also with one thread.
TEST(OrderedWork, ItemsRunOnTheTakingThreadOnlyWhereAParseGoesAsDeepAsOnAWorker) {
  struct Case {
    size_t stack;
    bool mayRunOnTheTaker;
  };
  for (const Case c : {Case{size_t{128} << 10, false}, Case{size_t{4} << 20, true}}) {
    for (const unsigned threads : {1u, 0u}) {
      SCOPED_TRACE("stack " + std::to_string(c.stack) + ", threads " + std::to_string(threads));
      const WorkerLimit limit(threads);
      onStackOf(c.stack, [&] {
        EXPECT_EQ(parsesGoFullDepthHere(), c.mayRunOnTheTaker);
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
        if (!c.mayRunOnTheTaker) {
          EXPECT_EQ(onTheTaker.load(), 0);
        } else if (threads == 1) {
          EXPECT_EQ(onTheTaker.load(), 51) << "one thread: the taker runs every item";
        }
      });
    }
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
