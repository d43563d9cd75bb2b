// Items compressed ahead as batches of jobs on the save's pool: the ordered hand-over to the
// writer, the bound on what is in flight, and the in-memory stream an item is compressed into.
#include "zip/SvZipAhead.h"

#include <algorithm>
#include <thread>

#include "platform/ThreadPool.h"

namespace {

// A batch aims at this many bytes of compressed items, by the items taken so far (before any is
// taken, items are taken to be kFirstGuess bytes), and holds at most kBatchItems items ...
constexpr int64_t kBatchTarget = 256 << 10;
constexpr int64_t kFirstGuess = 16 << 10;
constexpr size_t kBatchItems = 64;
// ... and takes no further item once it holds this much: what an early guess got wrong costs
// memory only this far.
constexpr int64_t kBatchCap = 512 << 10;
// What the finished batches waiting for the writer may hold, per thread of the pool and at least:
// enough for the jobs to go on while the front batch, which the writer waits for, takes long.
constexpr int64_t kBacklogPerThread = 2 << 20;
constexpr int64_t kBacklogMinimum = 4 << 20;
// What an item counts for besides its data (its record, its progress, its headers later), so
// that a long run of empty items still makes batches of a sensible size.
constexpr int64_t kItemOverhead = 256;

// The item a job is compressing, and whether its jobs are stopping.
thread_local TSvZipWorkedItem* tRecording = nullptr;
thread_local const std::atomic<bool>* tStopping = nullptr;

}  // namespace

// ---- The item buffer ----------------------------------------------------------------------------

int64_t TSvZipItemBuffer::Write(const void* buffer, int64_t count) {
  if (count > 0 && FView.Position() + count > FLimit) throw TFull{};
  return FView.Write(buffer, count);
}

void TSvZipItemBuffer::SetSize(int64_t newSize) {
  newSize = std::max<int64_t>(newSize, 0);
  if (newSize > FLimit) throw TFull{};
  FView.SetSize(newSize);
}

void TSvZipItemBuffer::Reset(int64_t expected) {
  FData.clear();
  FData.reserve(static_cast<size_t>(std::clamp<int64_t>(expected, 0, FLimit)));
  FView.SetPosition(0);
}

// ---- Batches ----------------------------------------------------------------------------------

struct TSvZipAhead::TBatch {
  size_t First = 0;
  size_t Count = 0;
  std::vector<TSvZipWorkedItem> Results;
  // The items its job went through, each ready once counted here (an item that takes long does
  // not hold back the writer from those before it); the rest are for a new batch.
  std::atomic<size_t> Finished{0};
  int64_t Held = 0;  // what the items it went through hold (set before Done)
  // Whether the writer waits for one of its items: the job then wakes it after each item.
  std::atomic<bool> Awaited{false};
  bool Submitted = false;  // its job is on the pool (or done)
  std::atomic<bool> Done{false};
};

TSvZipAhead::TSvZipAhead(TSvThreadPool& pool, size_t count, TJob job)
    : FPool(pool),
      FCount(count),
      FJob(std::move(job)),
      FMaxBatches(8 * (pool.Workers() + 1) + 8),
      FMaxBytes(std::max<int64_t>(kBacklogMinimum,
                                  kBacklogPerThread * (static_cast<int64_t>(pool.Workers()) + 1))),
      FWriter(std::this_thread::get_id()) {
  Refill();
}

TSvZipAhead::~TSvZipAhead() {
  Stop();
  try {
    FPool.HelpUntil([this] {
      return std::all_of(FBatches.begin(), FBatches.end(), [](const auto& b) {
        return !b->Submitted || b->Done.load(std::memory_order_acquire);
      });
    });
  } catch (...) {
    // Another job's failure: the pool's owner meets it at its next wait.
  }
}

void TSvZipAhead::Stop() { FStopping.store(true, std::memory_order_relaxed); }

TSvZipWorkedItem* TSvZipAhead::Recording(bool& stopping) {
  if (!tRecording) return nullptr;
  stopping = tStopping->load(std::memory_order_relaxed);
  return tRecording;
}

void TSvZipAhead::Run(TBatch& batch) {
  // The writer runs a batch itself only while it waits for an item. In the batch that holds
  // that item it goes no further than the item (the rest goes to a new batch), so that a long
  // item behind it never holds the writer back; a later batch it runs whole.
  const bool holdsAwaited = std::this_thread::get_id() == FWriter && FAwaited >= batch.First &&
                            FAwaited < batch.First + batch.Count;
  int64_t held = 0;
  for (size_t k = 0; k < batch.Count; ++k) {
    if (FStopping.load(std::memory_order_relaxed) || (k > 0 && held >= kBatchCap)) break;
    if (holdsAwaited && k > 0 && batch.First + k > FAwaited) break;
    // The item before is ready: a writer waiting for it is told.
    if (k > 0 && batch.Awaited.load()) FPool.Notify();
    TSvZipWorkedItem& worked = batch.Results[k];
    tRecording = &worked;
    tStopping = &FStopping;
    try {
      FJob(batch.First + k, worked);
    } catch (...) {
      // The job keeps the item's own failures; what escapes it (memory, say) ends the save as
      // it would on the writer's thread.
      worked = {};
      worked.Outcome = TSvZipWorkedItem::woFailed;
      worked.EndsSave = std::current_exception();
    }
    tRecording = nullptr;
    tStopping = nullptr;
    held += static_cast<int64_t>(worked.Data.size()) + kItemOverhead;
    batch.Finished.store(k + 1);
  }
  // What it did not get to goes to new batches as soon as the writer sees this.
  batch.Held = held;
  if (batch.Finished.load() < batch.Count) FSplitWanted.store(true);
  batch.Done.store(true, std::memory_order_release);
}

void TSvZipAhead::Submit(TBatch& batch) {
  batch.Submitted = true;
  if (FStopping.load(std::memory_order_relaxed)) {
    batch.Done.store(true, std::memory_order_release);  // nothing of it is taken any more
    return;
  }
  try {
    FPool.Add([this, &batch] { Run(batch); });
  } catch (...) {
    batch.Done.store(true, std::memory_order_release);  // its items go to the writer
    throw;
  }
}

void TSvZipAhead::Refill() {
  // The batches in flight (on the pool or done, not yet taken) stay few; those waiting in line
  // (split off from one that stopped early) go first, in slot order.
  // What is in flight is bounded by its count and by what the finished batches hold, waiting for
  // the writer (a running batch holds at most kBatchCap and an item, and no more run than the
  // pool has threads).
  size_t inFlight = 0;
  int64_t bytes = 0;
  for (const auto& batch : FBatches) {
    if (!batch->Submitted) continue;
    ++inFlight;
    if (batch->Done.load(std::memory_order_acquire)) bytes += batch->Held;
  }
  const auto room = [&] { return inFlight < FMaxBatches && bytes < FMaxBytes; };
  for (auto& batch : FBatches) {
    if (!room()) return;
    if (!batch->Submitted) {
      Submit(*batch);
      ++inFlight;
    }
  }
  while (room() && FNext < FCount && !FStopping.load(std::memory_order_relaxed)) {
    const int64_t average =
        FTakenItems > 0 ? (FTakenBytes + kItemOverhead * FTakenItems) / FTakenItems : kFirstGuess;
    const auto items = static_cast<size_t>(
        std::clamp<int64_t>(kBatchTarget / std::max<int64_t>(average, 1), 1, kBatchItems));
    auto batch = std::make_unique<TBatch>();
    batch->First = FNext;
    batch->Count = std::min(items, FCount - FNext);
    batch->Results.resize(batch->Count);
    FNext += batch->Count;
    TBatch& added = *batch;
    FBatches.push_back(std::move(batch));
    Submit(added);
    ++inFlight;
  }
}

void TSvZipAhead::SplitStopped() {
  if (!FSplitWanted.exchange(false)) return;
  for (size_t b = 0; b < FBatches.size(); ++b) {
    TBatch& batch = *FBatches[b];
    if (batch.Submitted && batch.Done.load(std::memory_order_acquire) &&
        batch.Finished.load() < batch.Count)
      SplitRest(batch, b);
  }
  Refill();
}

void TSvZipAhead::SplitRest(TBatch& batch, size_t position) {
  const size_t done = batch.Finished.load();
  // The rest is cut into batches sized by what the items done here held: a run of larger items
  // than the batch was made for goes to several jobs, not to one after the other. They wait in
  // line for room among the batches in flight.
  const int64_t perItem = done > 0 ? std::max<int64_t>(batch.Held / static_cast<int64_t>(done), 1)
                                   : kFirstGuess;
  const auto size =
      static_cast<size_t>(std::clamp<int64_t>(kBatchTarget / perItem, 1, kBatchItems));
  const size_t end = batch.First + batch.Count;
  batch.Count = done;
  batch.Results.resize(done);
  for (size_t from = batch.First + done, added = 1; from < end; from += size, ++added) {
    auto rest = std::make_unique<TBatch>();
    rest->First = from;
    rest->Count = std::min(size, end - from);
    rest->Results.resize(rest->Count);
    FBatches.insert(FBatches.begin() + static_cast<std::ptrdiff_t>(position + added),
                    std::move(rest));
  }
}

TSvZipWorkedItem TSvZipAhead::Take(size_t slot) {
  if (FBatches.empty()) Refill();
  if (FBatches.empty()) return {};  // stopping: the writer does it
  TBatch& batch = *FBatches.front();
  // The batch the writer needs is on the pool, whatever else is in flight.
  if (!batch.Submitted) Submit(batch);
  const size_t k = slot - batch.First;
  FAwaited = slot;
  batch.Awaited.store(true);
  for (;;) {
    SplitStopped();
    FPool.HelpUntil([this, &batch, k] {
      return batch.Finished.load() > k || batch.Done.load(std::memory_order_acquire) ||
             FSplitWanted.load();
    });
    if (batch.Finished.load() > k || batch.Done.load(std::memory_order_acquire)) break;
  }
  batch.Awaited.store(false);
  // A job that stopped early (it held enough, or the writer ran it and needed no more) leaves
  // the rest of its items to new batches, next in line.
  if (batch.Done.load(std::memory_order_acquire) && batch.Finished.load() < batch.Count) {
    SplitRest(batch, 0);
    Refill();
  }
  if (k >= batch.Count) {
    FBatches.pop_front();
    if (FStopping.load(std::memory_order_relaxed)) return {};
    return Take(slot);
  }
  TSvZipWorkedItem worked = std::move(batch.Results[k]);
  ++FTakenItems;
  FTakenBytes += static_cast<int64_t>(worked.Data.size());
  if (k + 1 == batch.Count) {
    // Its job still ends its run before the batch may go.
    FPool.HelpUntil([&batch] { return batch.Done.load(std::memory_order_acquire); });
    FBatches.pop_front();
    Refill();
  }
  return worked;
}
