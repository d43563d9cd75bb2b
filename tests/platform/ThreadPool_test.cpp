// The save's pool: every job runs once, with or without workers; a full queue and a waiting
// owner run jobs themselves; failures of jobs reach the owner instead of ending the process;
// jobs may not wait for jobs; a group waits for its own jobs; the processors counted are those
// the process may use.
#include "platform/ThreadPool.h"

#include <gtest/gtest.h>
#if defined(__linux__)
#include <sched.h>
#endif

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/Processors.h"

namespace {

TEST(ThreadPool, EveryJobRunsOnceWithAnyNumberOfWorkers) {
  for (unsigned workers : {0u, 1u, 3u, 8u}) {
    for (size_t queue : {size_t{1}, size_t{4}, size_t{64}}) {
      std::atomic<int> ran{0};
      std::vector<std::atomic<int>> times(500);
      {
        TSvThreadPool pool(workers, queue);
        EXPECT_LE(pool.Workers(), workers);
        TSvJobGroup group(pool);
        for (size_t k = 0; k < times.size(); ++k)
          group.Add([&, k] {
            times[k].fetch_add(1);
            ran.fetch_add(1);
          });
        group.Wait();
        EXPECT_EQ(ran.load(), 500) << workers << " workers, queue of " << queue;
      }
      for (size_t k = 0; k < times.size(); ++k) ASSERT_EQ(times[k].load(), 1) << k;
    }
  }
}

TEST(ThreadPool, WithoutWorkersTheOwnerRunsTheJobsInOrder) {
  TSvThreadPool pool(0, 3);
  EXPECT_EQ(pool.Workers(), 0u);
  std::vector<int> order;
  const std::thread::id owner = std::this_thread::get_id();
  bool onOwner = true;
  TSvJobGroup group(pool);
  for (int k = 0; k < 10; ++k)
    group.Add([&, k] {
      order.push_back(k);
      onOwner = onOwner && std::this_thread::get_id() == owner;
    });
  // The queue holds three: the rest ran while jobs were added.
  EXPECT_GE(order.size(), 7u);
  group.Wait();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_TRUE(onOwner);
}

TEST(ThreadPool, TheOwnerHelpsWhileItWaits) {
  // The only worker is held by a job that only a later job releases: that one can only run on
  // the owner, while it waits.
  TSvThreadPool pool(1, 8);
  ASSERT_EQ(pool.Workers(), 1u);
  std::atomic<bool> holding{false};
  std::atomic<bool> release{false};
  std::thread::id ranOn;
  pool.Add([&] {
    holding = true;
    while (!release.load()) std::this_thread::yield();
  });
  while (!holding.load()) std::this_thread::yield();
  pool.Add([&] {
    ranOn = std::this_thread::get_id();
    release = true;
  });
  pool.HelpUntil([&] { return release.load(); });
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(ThreadPool, AFailingJobFailsTheOwnersWaitNotTheProcess) {
  for (unsigned workers : {0u, 2u}) {
    TSvThreadPool pool(workers, 8);
    std::atomic<int> ran{0};
    pool.Add([] { throw std::runtime_error("job failed"); });
    pool.Add([&] { ++ran; });
    try {
      pool.HelpUntil([&] { return false; });
      ADD_FAILURE() << "no failure raised";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "job failed");
    }
    // Raised once; the pool goes on.
    pool.HelpUntil([&] { return ran.load() == 1; });
  }
}

TEST(ThreadPool, AGroupRaisesTheFirstFailureOfItsJobsAndWaitsForAllOfThem) {
  for (unsigned workers : {0u, 3u}) {
    TSvThreadPool pool(workers, 4);
    std::atomic<int> ran{0};
    TSvJobGroup group(pool);
    for (int k = 0; k < 20; ++k)
      group.Add([&, k] {
        ++ran;
        if (k == 5 || k == 9) throw std::length_error("bad job");
      });
    EXPECT_THROW(group.Wait(), std::length_error);
    EXPECT_EQ(ran.load(), 20);
    EXPECT_TRUE(group.Done());
    group.Wait();  // the failure was raised once
  }
}

TEST(ThreadPool, AGroupLeftByAnExceptionWaitsForItsJobs) {
  TSvThreadPool pool(2, 16);
  std::atomic<int> finished{0};
  try {
    TSvJobGroup group(pool);
    for (int k = 0; k < 8; ++k)
      group.Add([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ++finished;
      });
    throw std::runtime_error("the owner gives up");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(finished.load(), 8);
}

TEST(ThreadPool, JobsMayNotWaitForOrAddJobs) {
  TSvThreadPool pool(1, 8);
  TSvJobGroup group(pool);
  group.Add([&] { pool.HelpUntil([] { return true; }); });
  EXPECT_THROW(group.Wait(), EAssertionFailed);
  group.Add([&] { pool.Add([] {}); });
  EXPECT_THROW(group.Wait(), EAssertionFailed);
  EXPECT_FALSE(TSvThreadPool::InJob());
  bool inJob = false;
  group.Add([&] { inJob = TSvThreadPool::InJob(); });
  group.Wait();
  EXPECT_TRUE(inJob);
}

TEST(ThreadPool, TheEndRunsWhatIsStillQueued) {
  std::atomic<int> ran{0};
  {
    TSvThreadPool pool(0, 100);
    for (int k = 0; k < 50; ++k) pool.Add([&] { ++ran; });
  }
  EXPECT_EQ(ran.load(), 50);
}

#if defined(__linux__)
TEST(Processors, AreThoseOfTheAffinityMask) {
  cpu_set_t mask;
  ASSERT_EQ(sched_getaffinity(0, sizeof mask, &mask), 0);
  const unsigned inMask = static_cast<unsigned>(CPU_COUNT(&mask));
  EXPECT_GE(AvailableProcessors(), 1u);
  EXPECT_LE(AvailableProcessors(), inMask);
}
#else
TEST(Processors, AtLeastOne) { EXPECT_GE(AvailableProcessors(), 1u); }
#endif

}  // namespace
