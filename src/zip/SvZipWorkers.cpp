// Worker threads for a save's new items: the ordered hand-over to the writer, the bound on the
// finished items waiting for it, and the in-memory stream an item is compressed into.
#include "zip/SvZipWorkers.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <system_error>

namespace {

// Every finished item counts for at least this much against the backlog, so that a long run of
// empty items cannot pile up without bound either.
constexpr int64_t kItemOverhead = 256;

// A writer that waits is woken when this many items from the one it waits for are finished
// (or when nothing more is to come soon): tiny items then cost one wake-up per run of them, not
// one each.
constexpr size_t kWakeRun = 32;
constexpr std::chrono::milliseconds kWakeDelay{4};

// The item a worker thread is compressing, and whether its workers are stopping.
thread_local TSvZipWorkedItem* tInHand = nullptr;
thread_local const std::atomic<bool>* tStopping = nullptr;

}  // namespace

// ---- The item buffer ----------------------------------------------------------------------------

void TSvZipItemBuffer::Fit(int64_t size) {
  if (size > FLimit) throw TFull{};
  if (static_cast<size_t>(size) > FData.size()) FData.resize(static_cast<size_t>(size));
}

int64_t TSvZipItemBuffer::Read(void* buffer, int64_t count) {
  const int64_t n = std::clamp<int64_t>(Size() - FPosition, 0, std::max<int64_t>(count, 0));
  if (n > 0) std::memcpy(buffer, FData.data() + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return n;
}

int64_t TSvZipItemBuffer::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  Fit(FPosition + count);
  std::memcpy(FData.data() + FPosition, buffer, static_cast<size_t>(count));
  FPosition += count;
  return count;
}

int64_t TSvZipItemBuffer::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t p = offset;
  if (origin == TSeekOrigin::Current)
    p += FPosition;
  else if (origin == TSeekOrigin::End)
    p += Size();
  else if (origin != TSeekOrigin::Beginning)
    return -1;
  if (p < 0) return -1;
  FPosition = p;
  return p;
}

void TSvZipItemBuffer::SetSize(int64_t newSize) {
  newSize = std::max<int64_t>(newSize, 0);
  if (newSize > Size())
    Fit(newSize);
  else
    FData.resize(static_cast<size_t>(newSize));
  FPosition = std::min(FPosition, newSize);
}

void TSvZipItemBuffer::Reset(int64_t expected) {
  FData.clear();
  FData.reserve(static_cast<size_t>(std::clamp<int64_t>(expected, 0, FLimit)));
  FPosition = 0;
}

// ---- The workers ------------------------------------------------------------------------------

TSvZipItemWorkers::TSvZipItemWorkers(unsigned threads, size_t count, int64_t backlogBytes,
                                     TJob job)
    : FJob(std::move(job)), FCount(count), FBacklogLimit(std::max<int64_t>(backlogBytes, 1)) {
  FThreads.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) {
    {
      std::lock_guard<std::mutex> lock(FLock);
      ++FActive;
    }
    try {
      FThreads.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      // The system gives no more threads: the ones running do the work.
      std::lock_guard<std::mutex> lock(FLock);
      --FActive;
      break;
    }
  }
}

TSvZipItemWorkers::~TSvZipItemWorkers() {
  Stop();
  for (std::thread& t : FThreads) t.join();
}

void TSvZipItemWorkers::Stop() {
  {
    std::lock_guard<std::mutex> lock(FLock);
    FStopping = true;
  }
  FRoom.notify_all();
}

int64_t TSvZipItemWorkers::Cost(const TSvZipWorkedItem& worked) {
  return kItemOverhead + static_cast<int64_t>(worked.Data.size() + worked.Progress.size());
}

bool TSvZipItemWorkers::RecordProgress(uint8_t percent, bool& abort) {
  if (!tInHand) return false;
  tInHand->Progress.push_back(percent);
  abort = tStopping->load(std::memory_order_relaxed);
  return true;
}

TSvZipWorkedItem TSvZipItemWorkers::Take(size_t slot) {
  TSvZipWorkedItem worked;
  {
    std::unique_lock<std::mutex> lock(FLock);
    if (FDone.count(slot) == 0) {
      // Woken once a run of items is finished, or by the clock once this one is: a slow item
      // behind it holds it back only briefly.
      FWaitingFor = slot;
      while (FActive != 0 && !WriterMayGo())
        if (FFinished.wait_for(lock, kWakeDelay) == std::cv_status::timeout &&
            FDone.count(slot) != 0)
          break;
      FWaitingFor = kNobody;
    }
    const auto it = FDone.find(slot);
    // No worker is left to do it (none could be started): the writer does it.
    if (it == FDone.end()) return worked;
    worked = std::move(it->second);
    FDone.erase(it);
    FBacklog -= Cost(worked);
  }
  FRoom.notify_all();
  return worked;
}

bool TSvZipItemWorkers::WriterMayGo() const {
  if (FWaitingFor == kNobody || FDone.count(FWaitingFor) == 0) return false;
  // Nothing more comes soon: no item in hand, none left to start, or no room to start one.
  if (FInHand == 0 || FNext >= FCount || FBacklog >= FBacklogLimit || FStopping) return true;
  for (size_t s = FWaitingFor + 1; s < FWaitingFor + kWakeRun; ++s)
    if (FDone.count(s) == 0) return false;
  return true;
}

void TSvZipItemWorkers::Work() {
  // Whatever a worker reuses from item to item lives here, for the thread's life: this is
  // where a per-thread encoder context belongs once the encoder offers one.
  for (;;) {
    size_t slot;
    {
      std::unique_lock<std::mutex> lock(FLock);
      FRoom.wait(lock, [&] { return FStopping || FNext >= FCount || FBacklog < FBacklogLimit; });
      if (FStopping || FNext >= FCount) break;
      slot = FNext++;
      ++FInHand;
    }
    TSvZipWorkedItem worked;
    tInHand = &worked;
    tStopping = &FStopping;
    try {
      FJob(slot, worked);
    } catch (...) {
      // Whatever went wrong here, the writer compresses the item again itself and meets the
      // error (if it is one) as it would without workers.
      worked = {};
    }
    tInHand = nullptr;
    tStopping = nullptr;
    bool wake;
    {
      std::lock_guard<std::mutex> lock(FLock);
      FBacklog += Cost(worked);
      FDone.emplace(slot, std::move(worked));
      --FInHand;
      wake = WriterMayGo();
    }
    if (wake) FFinished.notify_all();
  }
  {
    std::lock_guard<std::mutex> lock(FLock);
    --FActive;
  }
  FFinished.notify_all();
}
