// The worker threads, the bounded queue, helping while waiting, and job groups.
#include "platform/ThreadPool.h"

#include <system_error>
#include <utility>

#include "platform/Exceptions.h"

namespace {

// Jobs being run by this thread (a worker's, or the owner's while it helps): a job is never
// nested in another, so this is 0 or 1.
thread_local unsigned tJobDepth = 0;

}  // namespace

TSvThreadPool::TSvThreadPool(unsigned workers, size_t queueLimit)
    : FQueueLimit(queueLimit > 0 ? queueLimit : 1) {
  FThreads.reserve(workers);
  for (unsigned k = 0; k < workers; ++k) {
    try {
      FThreads.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      break;  // the system gives no more threads: the ones started (or the owner) do the work
    }
  }
}

TSvThreadPool::~TSvThreadPool() {
  {
    std::unique_lock<std::mutex> lock(FLock);
    // What is still queued runs before the threads end: a job may hold the only reference to
    // state it must release, and its owner may be waiting in a destructor of its own.
    while (!FQueue.empty()) RunFront(lock);
    FEnding = true;
  }
  FQueued.notify_all();
  for (std::thread& t : FThreads) t.join();
}

bool TSvThreadPool::InJob() { return tJobDepth != 0; }

void TSvThreadPool::Run(TJob& job) {
  ++tJobDepth;
  std::exception_ptr escaped;
  try {
    job();
  } catch (...) {
    escaped = std::current_exception();
  }
  --tJobDepth;
  job = nullptr;  // what the job holds is released before its end is told
  bool wake;
  {
    std::lock_guard<std::mutex> lock(FLock);
    if (escaped && !FEscaped) FEscaped = escaped;
    --FRunning;
    wake = FWaiters != 0;
  }
  if (wake) FFinished.notify_all();
}

void TSvThreadPool::RunFront(std::unique_lock<std::mutex>& lock) {
  TJob job = std::move(FQueue.front());
  FQueue.pop_front();
  ++FRunning;
  lock.unlock();
  Run(job);
  lock.lock();
}

void TSvThreadPool::Work() {
  std::unique_lock<std::mutex> lock(FLock);
  for (;;) {
    FQueued.wait(lock, [this] { return FEnding || !FQueue.empty(); });
    if (FQueue.empty()) return;  // ending, and nothing left to run
    RunFront(lock);
  }
}

void TSvThreadPool::Notify() {
  bool wake;
  {
    std::lock_guard<std::mutex> lock(FLock);
    wake = FWaiters != 0;
  }
  if (wake) FFinished.notify_all();
}

void TSvThreadPool::Add(TJob job) {
  SvAssert(tJobDepth == 0, "TSvThreadPool.Add: a job may not add jobs");
  std::unique_lock<std::mutex> lock(FLock);
  // A full queue is emptied by this thread too, so a pool without workers, or with all of them
  // busy, still makes progress.
  while (FQueue.size() >= FQueueLimit) RunFront(lock);
  FQueue.push_back(std::move(job));
  lock.unlock();
  FQueued.notify_one();
}

void TSvThreadPool::HelpUntil(const std::function<bool()>& done) {
  SvAssert(tJobDepth == 0, "TSvThreadPool.HelpUntil: a job may not wait for other jobs");
  std::unique_lock<std::mutex> lock(FLock);
  for (;;) {
    if (FEscaped) {
      std::exception_ptr escaped = std::exchange(FEscaped, nullptr);
      lock.unlock();
      std::rethrow_exception(escaped);
    }
    if (done()) return;
    if (!FQueue.empty()) {
      RunFront(lock);
      continue;
    }
    ++FWaiters;
    FFinished.wait(lock);
    --FWaiters;
  }
}

// ---- Job groups ---------------------------------------------------------------------------------

TSvJobGroup::~TSvJobGroup() {
  try {
    if (!Done()) FPool.HelpUntil([this] { return Done(); });
  } catch (...) {
    // Another job's failure, raised here by the pool: the owner meets it at its next wait.
  }
}

void TSvJobGroup::Add(std::function<void()> job) {
  FPending.fetch_add(1, std::memory_order_relaxed);
  try {
    FPool.Add([this, job = std::move(job)] {
      try {
        job();
      } catch (...) {
        std::lock_guard<std::mutex> lock(FLock);
        if (!FError) FError = std::current_exception();
      }
      FPending.fetch_sub(1, std::memory_order_release);
    });
  } catch (...) {
    FPending.fetch_sub(1, std::memory_order_relaxed);
    throw;
  }
}

void TSvJobGroup::Wait() {
  FPool.HelpUntil([this] { return Done(); });
  std::lock_guard<std::mutex> lock(FLock);
  if (FError) std::rethrow_exception(std::exchange(FError, nullptr));
}
