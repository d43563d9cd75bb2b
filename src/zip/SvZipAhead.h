// A save's new items compressed ahead of the writer, as jobs on the save's pool. Consecutive
// items go into one job (a batch), sized by what the items compressed so far were like, so that
// thousands of tiny files cost a handful of hand-overs, not thousands; the writer takes the
// items one by one in archive order and appends them. So the archive's layout and the caller's
// events do not depend on how many threads ran.
//
// Memory stays bounded: a few batches per thread are in flight at once, a batch stops taking
// further items once it holds a set amount of data (the writer hands the rest to a new batch),
// and each item it holds is small (larger ones are left to the writer).
//
// Progress on a job never reaches the caller's handlers there: the archive's reporting asks
// Recording() first, which keeps each report with the item being compressed (to be delivered by
// the writer when it reaches the item) and tells whether the jobs are stopping, so that a
// stopped save ends every item promptly.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "archive/SvUtils.h"
#include "platform/Stream.h"

class TSvThreadPool;

// One progress report of an item compressed ahead, and what kind of report it was: the encoder's
// (an abort there fails the item), the store's (an abort there ends the save), or the store's
// closing one (whose abort is not asked for).
struct TSvZipProgressReport {
  enum TKind : uint8_t { pkCodec, pkStore, pkStoreEnd };
  uint8_t Percent;
  TKind Kind;
  friend bool operator==(const TSvZipProgressReport&, const TSvZipProgressReport&) = default;
};

// One item as a job left it.
struct TSvZipWorkedItem {
  enum TOutcome : uint8_t {
    woForWriter,  // not compressed here: the writer compresses it itself
    woCompressed, // Data holds the item's data; the item's values are filled in
    woFailed,     // the item could not be compressed: ErrorClass and ErrorCode report it
  };
  TOutcome Outcome = woForWriter;
  std::vector<uint8_t> Data;
  // The reports the item's compression made, in order, to be delivered by the writer.
  std::vector<TSvZipProgressReport> Progress;
  TSvErrorClass ErrorClass = ecFileOpenError;
  int32_t ErrorCode = 0;
  std::exception_ptr Cause;  // what made it fail, for the failure event's handler
  // An error that ends the whole save once the item's progress is delivered (woFailed).
  std::exception_ptr EndsSave;
};

// The stream a job compresses one item into: memory, up to a limit. A write beyond the limit
// raises TFull, after which the item is left to the writer.
class TSvZipItemBuffer : public TStream {
 public:
  struct TFull {};
  explicit TSvZipItemBuffer(int64_t limit) : FLimit(limit) {}

  int64_t Read(void* buffer, int64_t count) override { return FView.Read(buffer, count); }
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override { return FView.Seek(offset, origin); }
  int64_t Size() override { return static_cast<int64_t>(FData.size()); }
  // A size below 0 counts as 0.
  void SetSize(int64_t newSize) override;
  // Empties the buffer, keeping `expected` bytes of room.
  void Reset(int64_t expected);
  const std::vector<uint8_t>& Contents() const { return FData; }
  size_t Capacity() const { return FData.capacity(); }

 private:
  int64_t FLimit;
  std::vector<uint8_t> FData;
  TMemoryView FView{FData};
};

class TSvZipAhead {
 public:
  // Compresses the item of `slot` into `worked`, as a job (on a worker, or on the owner while it
  // waits).
  using TJob = std::function<void(size_t slot, TSvZipWorkedItem& worked)>;

  // Items 0 .. count-1 on `pool` (the pool's owner calls everything here).
  TSvZipAhead(TSvThreadPool& pool, size_t count, TJob job);
  // Stops the jobs and waits for them.
  ~TSvZipAhead();
  TSvZipAhead(const TSvZipAhead&) = delete;
  TSvZipAhead& operator=(const TSvZipAhead&) = delete;

  // The item of `slot` once its job has finished it; slots are taken in increasing order, each
  // once.
  TSvZipWorkedItem Take(size_t slot);
  // Starts no further job, and makes Recording() tell the running ones to stop.
  void Stop();

  // On a job compressing an item ahead: that item's record, and whether the jobs are stopping;
  // elsewhere: null.
  static TSvZipWorkedItem* Recording(bool& stopping);

 private:
  struct TBatch;
  // Starts the batches waiting in line, then new ones, while few are in flight.
  void Refill();
  void Submit(TBatch& batch);
  void Run(TBatch& batch);
  // The items of `batch` (at `position` in FBatches), whose job has ended, that it did not get
  // to: new batches, right after it, waiting in line.
  void SplitRest(TBatch& batch, size_t position);
  // SplitRest for every batch whose job stopped early since the last call, then Refill.
  void SplitStopped();

  TSvThreadPool& FPool;
  size_t FCount;
  TJob FJob;
  std::atomic<bool> FStopping{false};
  std::atomic<bool> FSplitWanted{false};  // a job stopped before the end of its batch
  size_t FNext = 0;                          // the first slot not in any batch yet
  std::deque<std::unique_ptr<TBatch>> FBatches;  // in slot order, the oldest first
  size_t FMaxBatches;
  int64_t FMaxBytes;
  // The writer's thread (the pool's owner), and the slot it waits for (read by a batch it runs
  // itself while it waits).
  std::thread::id FWriter;
  size_t FAwaited = 0;
  // What the items taken so far were like: their count and the bytes they held.
  int64_t FTakenItems = 0;
  int64_t FTakenBytes = 0;
};
