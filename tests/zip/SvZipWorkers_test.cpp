// The workers that compress a save's items ahead of the writer: items come back in order
// whatever order they finish in, the finished items waiting for the writer never hold more than
// the backlog allows, a failing job leaves its item to the writer, and stopping reaches a job in
// the middle of its item through its progress.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "zip/SvZipWorkers.h"

namespace {

using namespace std::chrono_literals;

TEST(ZipItemWorkers, ItemsComeInOrderAndTheBacklogStaysBounded) {
  constexpr size_t kItems = 60;
  constexpr size_t kItemBytes = 100000;
  constexpr int64_t kBacklog = 350000;  // three items and a bit
  constexpr unsigned kThreads = 4;
  std::atomic<int> started{0};
  std::atomic<int> taken{0};
  std::atomic<int> mostAhead{0};
  TSvZipItemWorkers workers(kThreads, kItems, kBacklog, [&](size_t slot, TSvZipWorkedItem& w) {
    const int ahead = ++started - taken;
    for (int m = mostAhead; ahead > m && !mostAhead.compare_exchange_weak(m, ahead);) {
    }
    // Later items finish sooner, so the order of finishing is not the order of the slots.
    std::this_thread::sleep_for(std::chrono::microseconds(50 * (slot % 7)));
    w.Outcome = TSvZipWorkedItem::woCompressed;
    w.Data.assign(kItemBytes, static_cast<uint8_t>(slot));
    w.Progress = {static_cast<uint8_t>(slot)};
  });
  ASSERT_EQ(workers.Running(), kThreads);
  for (size_t slot = 0; slot < kItems; ++slot) {
    if (slot % 10 == 0) std::this_thread::sleep_for(5ms);  // a slow writer lets them run ahead
    const TSvZipWorkedItem w = workers.Take(slot);
    ++taken;
    ASSERT_EQ(w.Outcome, TSvZipWorkedItem::woCompressed);
    ASSERT_EQ(w.Data.size(), kItemBytes);
    EXPECT_EQ(w.Data[0], static_cast<uint8_t>(slot));
    EXPECT_EQ(w.Progress, std::vector<uint8_t>{static_cast<uint8_t>(slot)});
  }
  // Started but not taken: the items the backlog holds (it admits a new one while below the
  // limit), one in the hands of each worker, and one the writer is taking.
  EXPECT_LE(mostAhead, static_cast<int>(kBacklog / kItemBytes + 2 + kThreads));
  EXPECT_GE(mostAhead, 2) << "the workers did run ahead of the writer";
}

TEST(ZipItemWorkers, AJobThatThrowsLeavesItsItemToTheWriter) {
  TSvZipItemWorkers workers(2, 3, 1 << 20, [](size_t slot, TSvZipWorkedItem& w) {
    w.Progress = {1, 2, 3};
    if (slot == 1) throw std::runtime_error("no memory, say");
    w.Outcome = TSvZipWorkedItem::woCompressed;
  });
  EXPECT_EQ(workers.Take(0).Outcome, TSvZipWorkedItem::woCompressed);
  const TSvZipWorkedItem failed = workers.Take(1);
  EXPECT_EQ(failed.Outcome, TSvZipWorkedItem::woForWriter);
  EXPECT_TRUE(failed.Progress.empty()) << "none of its progress was delivered";
  EXPECT_EQ(workers.Take(2).Outcome, TSvZipWorkedItem::woCompressed);
}

// Progress on a worker is kept with its item and never reaches a handler there; once the
// workers stop, the answer is "abort", so an item in progress ends at its next report. On any
// other thread nothing is recorded.
TEST(ZipItemWorkers, StoppingAnswersAbortToTheItemsInProgress) {
  bool abort = true;
  EXPECT_FALSE(TSvZipItemWorkers::RecordProgress(5, abort)) << "not on a worker";
  EXPECT_TRUE(abort) << "left alone";

  std::atomic<bool> inItem{false};
  std::atomic<bool> sawAbort{false};
  auto workers = std::make_unique<TSvZipItemWorkers>(
      1, 2, 1 << 20, [&](size_t, TSvZipWorkedItem& w) {
        inItem = true;
        const auto until = std::chrono::steady_clock::now() + 20s;
        for (uint8_t p = 0; std::chrono::steady_clock::now() < until; ++p) {
          bool stop = false;
          EXPECT_TRUE(TSvZipItemWorkers::RecordProgress(p, stop));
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
  workers.reset();  // stops and waits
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
