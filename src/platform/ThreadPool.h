// The pool of worker threads that runs every parallel step of a save, and the job groups that
// wait for some of its jobs.
//
// One thread owns the pool (the save's caller): it adds jobs and waits for their results. Jobs
// are leaves: a job never waits for another job (no HelpUntil or Wait inside a job; asserted),
// so no arrangement of jobs can deadlock, and the threads of a save are the pool's workers and
// its owner, however the steps are combined. While the owner waits it runs queued jobs itself:
// with no worker at all (one thread asked for, or the system refuses threads) every job runs on
// the owner, in the order it was added.
//
// A job that throws does not end the process: the first exception that escapes any job is kept
// and raised on the owner's thread by the next HelpUntil or Wait. Steps that must tell their
// failures apart (an item that fails, a check that fails) catch their own inside the job.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class TSvThreadPool {
 public:
  using TJob = std::function<void()>;

  // Starts up to `workers` threads (fewer when the system refuses more). At most `queueLimit`
  // jobs wait in the queue; Add beyond that runs queued jobs on the caller until there is room.
  TSvThreadPool(unsigned workers, size_t queueLimit);
  // Runs what is still queued (on this thread and the workers), waits for every job, and ends
  // the threads. Exceptions of jobs are dropped here.
  ~TSvThreadPool();
  TSvThreadPool(const TSvThreadPool&) = delete;
  TSvThreadPool& operator=(const TSvThreadPool&) = delete;

  // The worker threads running: 0 when every job runs on the owner.
  unsigned Workers() const { return static_cast<unsigned>(FThreads.size()); }

  // Queues `job`. The owner's thread only.
  void Add(TJob job);
  // Runs queued jobs on this thread until `done()` holds; sleeps while nothing is queued, woken
  // whenever a job ends. `done` is asked under the pool's lock and must only read (atomics or
  // state that jobs set before they end). Raises the first exception that escaped a job.
  void HelpUntil(const std::function<bool()>& done);

  // Wakes the threads waiting in HelpUntil to ask their `done` again: for a job that makes
  // something awaited ready before it ends. Cheap when nobody waits.
  void Notify();

  // Whether the calling thread is running a job of some pool.
  static bool InJob();

 private:
  void Work();
  // Runs `job` as a job: marks the thread, keeps an escaping exception, tells the waiters.
  void Run(TJob& job);
  // Takes the first queued job and runs it on this thread, the lock released meanwhile.
  void RunFront(std::unique_lock<std::mutex>& lock);

  const size_t FQueueLimit;
  std::mutex FLock;
  std::condition_variable FQueued;    // a job was queued, or the pool ends
  std::condition_variable FFinished;  // a job ended
  std::deque<TJob> FQueue;
  unsigned FRunning = 0;   // jobs being run, on any thread
  unsigned FWaiters = 0;   // threads sleeping on FFinished
  bool FEnding = false;
  std::exception_ptr FEscaped;
  std::vector<std::thread> FThreads;
};

// Jobs added through one group, waited for together: the group counts them and keeps the first
// exception one of them throws. The group must outlive its jobs: its destructor waits for them
// (dropping their exceptions), so a caller that leaves by an exception still finds no job
// running on its state.
class TSvJobGroup {
 public:
  explicit TSvJobGroup(TSvThreadPool& pool) : FPool(pool) {}
  ~TSvJobGroup();
  TSvJobGroup(const TSvJobGroup&) = delete;
  TSvJobGroup& operator=(const TSvJobGroup&) = delete;

  TSvThreadPool& Pool() const { return FPool; }
  void Add(std::function<void()> job);
  // Waits until every job of the group has ended (running queued jobs meanwhile) and raises the
  // first exception one of them threw.
  void Wait();
  // Whether every job added so far has ended.
  bool Done() const { return FPending.load(std::memory_order_acquire) == 0; }

 private:
  TSvThreadPool& FPool;
  std::atomic<size_t> FPending{0};
  std::mutex FLock;
  std::exception_ptr FError;
};
