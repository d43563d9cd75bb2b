// The items compressed ahead of the writer as jobs on the save's pool: items come back in order
// whatever order their jobs finish in, tiny items go many to a job, what is in flight stays
// bounded, a job that holds enough leaves the rest of its items to the next one, an escaping
// failure ends the save instead of being lost, and stopping reaches a job in the middle of its
// item through its progress.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "platform/ThreadPool.h"
#include "zip/SvZipAhead.h"

namespace {

using namespace std::chrono_literals;

TEST(ZipItemsAhead, ItemsComeInOrderAndWhatIsInFlightStaysBounded) {
  constexpr size_t kItems = 200;
  constexpr size_t kItemBytes = 100000;
  for (unsigned workers : {0u, 1u, 4u}) {
    TSvThreadPool pool(workers, 16);
    std::atomic<int> started{0};
    std::atomic<int> taken{0};
    std::atomic<int> mostAhead{0};
    TSvZipAhead ahead(pool, kItems, [&](size_t slot, TSvZipWorkedItem& w) {
      const int running = ++started - taken;
      for (int m = mostAhead; running > m && !mostAhead.compare_exchange_weak(m, running);) {
      }
      // Later items finish sooner, so the order of finishing is not the order of the slots.
      std::this_thread::sleep_for(std::chrono::microseconds(50 * (slot % 7)));
      w.Outcome = TSvZipWorkedItem::woCompressed;
      w.Data.assign(kItemBytes, static_cast<uint8_t>(slot));
      w.Progress = {{static_cast<uint8_t>(slot), TSvZipProgressReport::pkCodec}};
    });
    for (size_t slot = 0; slot < kItems; ++slot) {
      if (slot % 10 == 0) std::this_thread::sleep_for(2ms);  // a slow writer lets them run ahead
      const TSvZipWorkedItem w = ahead.Take(slot);
      ++taken;
      ASSERT_EQ(w.Outcome, TSvZipWorkedItem::woCompressed) << slot;
      ASSERT_EQ(w.Data.size(), kItemBytes);
      EXPECT_EQ(w.Data[0], static_cast<uint8_t>(slot));
      ASSERT_EQ(w.Progress.size(), 1u);
      EXPECT_EQ(w.Progress[0].Percent, static_cast<uint8_t>(slot));
    }
    // Started but not taken, in bytes: a few batches per thread in flight (eight, and eight
    // more), each of which takes no further item once it holds half a MiB.
    const int64_t threads = static_cast<int64_t>(pool.Workers()) + 1;
    const int64_t bound = (8 * threads + 8) * ((512 << 10) + static_cast<int64_t>(kItemBytes));
    EXPECT_LE(mostAhead * static_cast<int64_t>(kItemBytes), bound) << workers << " workers";
  }
}

TEST(ZipItemsAhead, TinyItemsGoManyToAJob) {
  TSvThreadPool pool(2, 64);
  std::vector<std::thread::id> ranOn(5000);
  TSvZipAhead ahead(pool, ranOn.size(), [&](size_t slot, TSvZipWorkedItem& w) {
    ranOn[slot] = std::this_thread::get_id();
    w.Outcome = TSvZipWorkedItem::woCompressed;
    w.Data.assign(12, 'x');
  });
  // Items of one batch run one after the other on one thread: the thread changes between
  // consecutive items far less often than once per item.
  size_t changes = 0;
  for (size_t slot = 0; slot < ranOn.size(); ++slot) {
    ASSERT_EQ(ahead.Take(slot).Outcome, TSvZipWorkedItem::woCompressed);
    if (slot > 0 && ranOn[slot] != ranOn[slot - 1]) ++changes;
  }
  EXPECT_LT(changes, ranOn.size() / 8);
}

TEST(ZipItemsAhead, AJobThatThrowsEndsTheSaveWithItsItem) {
  TSvThreadPool pool(2, 16);
  TSvZipAhead ahead(pool, 3, [](size_t slot, TSvZipWorkedItem& w) {
    w.Progress = {{1, TSvZipProgressReport::pkCodec}};
    if (slot == 1) throw std::bad_alloc();
    w.Outcome = TSvZipWorkedItem::woCompressed;
  });
  EXPECT_EQ(ahead.Take(0).Outcome, TSvZipWorkedItem::woCompressed);
  const TSvZipWorkedItem failed = ahead.Take(1);
  EXPECT_EQ(failed.Outcome, TSvZipWorkedItem::woFailed);
  ASSERT_TRUE(failed.EndsSave);
  EXPECT_THROW(std::rethrow_exception(failed.EndsSave), std::bad_alloc);
  EXPECT_TRUE(failed.Progress.empty()) << "none of its progress is delivered";
  EXPECT_EQ(ahead.Take(2).Outcome, TSvZipWorkedItem::woCompressed);
}

// A job that holds enough stops taking items: the rest of its batch goes to a new job, and
// every item still comes back once, in order.
TEST(ZipItemsAhead, ABatchThatHoldsEnoughLeavesTheRestToTheNext) {
  TSvThreadPool pool(1, 16);
  std::vector<std::atomic<int>> runs(300);
  // Tiny items first, so batches are cut for many items; then items large enough to fill a
  // batch after two of them.
  TSvZipAhead ahead(pool, runs.size(), [&](size_t slot, TSvZipWorkedItem& w) {
    ++runs[slot];
    w.Outcome = TSvZipWorkedItem::woCompressed;
    w.Data.assign(slot < 100 ? 10 : 300000, static_cast<uint8_t>(slot));
  });
  for (size_t slot = 0; slot < runs.size(); ++slot) {
    const TSvZipWorkedItem w = ahead.Take(slot);
    ASSERT_EQ(w.Outcome, TSvZipWorkedItem::woCompressed) << slot;
    EXPECT_EQ(w.Data[0], static_cast<uint8_t>(slot));
  }
  for (size_t slot = 0; slot < runs.size(); ++slot) EXPECT_EQ(runs[slot].load(), 1) << slot;
}

// Progress on a job is kept with its item and never reaches a handler there; once the jobs
// stop, the answer is "abort", so an item in progress ends at its next report. Off a job
// nothing is recorded.
TEST(ZipItemsAhead, StoppingAnswersAbortToTheItemsInProgress) {
  bool stopping = true;
  EXPECT_EQ(TSvZipAhead::Recording(stopping), nullptr) << "not on a job";

  TSvThreadPool pool(1, 16);
  std::atomic<bool> inItem{false};
  std::atomic<bool> sawAbort{false};
  auto ahead = std::make_unique<TSvZipAhead>(pool, 2, [&](size_t, TSvZipWorkedItem& w) {
    inItem = true;
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < until) {
      bool stop = false;
      TSvZipWorkedItem* recording = TSvZipAhead::Recording(stop);
      EXPECT_EQ(recording, &w);
      if (stop) {
        sawAbort = true;
        return;
      }
      std::this_thread::sleep_for(1ms);
    }
    w.Outcome = TSvZipWorkedItem::woCompressed;
  });
  while (!inItem) std::this_thread::sleep_for(1ms);
  const auto before = std::chrono::steady_clock::now();
  ahead.reset();  // stops and waits
  EXPECT_TRUE(sawAbort);
  EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
}

TEST(ZipItemBuffer, HoldsUpToItsLimitAndSeeksLikeAFile) {
  TSvZipItemBuffer b(10);
  b.Reset(4);
  b.WriteBuffer("abcdef", 6);
  b.SetPosition(2);
  b.WriteBuffer("XY", 2);
  EXPECT_EQ(b.Size(), 6);
  b.SetSize(3);
  EXPECT_EQ(b.Position(), 3);
  EXPECT_EQ(std::string(b.Contents().begin(), b.Contents().end()), "abX");
  b.SetPosition(8);
  EXPECT_THROW(b.WriteBuffer("123", 3), TSvZipItemBuffer::TFull);
  b.Reset(0);
  EXPECT_EQ(b.Size(), 0);
  b.WriteBuffer("0123456789", 10);
  EXPECT_THROW(b.SetSize(11), TSvZipItemBuffer::TFull);
}

}  // namespace
