// Worker threads that compress the new items of a save ahead of the writer. The workers take
// the items in archive order, compress each one into memory and leave it, with the progress it
// reported, for the writer, which takes the items one by one in the same order and appends
// them. So the archive's layout and the caller's events do not depend on how many threads ran.
//
// Memory stays bounded: a worker starts no further item while the items finished but not yet
// taken hold `backlogBytes` or more, and each item it holds is small (larger ones are left to
// the writer). The item the writer waits for is always started before any later one, so the
// writer never waits on a worker that waits on the bound.
//
// Progress on a worker never reaches the caller's handlers there: whoever routes an archive's
// progress asks RecordProgress first, which keeps the percentage with the item being compressed
// and answers "abort" once the workers are stopping, so a stopped save ends every item promptly.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "archive/SvUtils.h"
#include "platform/Stream.h"

// One item as a worker left it.
struct TSvZipWorkedItem {
  enum TOutcome : uint8_t {
    woForWriter,  // not compressed here: the writer compresses it itself
    woCompressed, // Data holds the item's data; the item's values are filled in
    woFailed,     // the item could not be compressed: ErrorClass and ErrorCode report it
  };
  TOutcome Outcome = woForWriter;
  std::vector<uint8_t> Data;
  // The percentages the item's compression reported, in order, to be delivered by the writer.
  std::vector<uint8_t> Progress;
  TSvErrorClass ErrorClass = ecFileOpenError;
  int32_t ErrorCode = 0;
  std::exception_ptr Cause;  // what made it fail, for the failure event's handler
  // An error that ends the whole save once the item's progress is delivered (woFailed).
  std::exception_ptr EndsSave;
};

// The stream a worker compresses one item into: memory, up to a limit. A write beyond the
// limit raises TFull, after which the item is left to the writer.
class TSvZipItemBuffer : public TStream {
 public:
  struct TFull {};
  explicit TSvZipItemBuffer(int64_t limit) : FLimit(limit) {}

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return static_cast<int64_t>(FData.size()); }
  void SetSize(int64_t newSize) override;
  // Empties the buffer, keeping `expected` bytes of room.
  void Reset(int64_t expected);
  const std::vector<uint8_t>& Contents() const { return FData; }

 private:
  void Fit(int64_t size);

  int64_t FLimit;
  std::vector<uint8_t> FData;
  int64_t FPosition = 0;
};

class TSvZipItemWorkers {
 public:
  // Compresses the item of `slot` into `worked`, on a worker thread.
  using TJob = std::function<void(size_t slot, TSvZipWorkedItem& worked)>;

  // Starts up to `threads` workers over the slots 0 .. count-1. Fewer run when the system
  // refuses threads; with none, every slot is left to the writer.
  TSvZipItemWorkers(unsigned threads, size_t count, int64_t backlogBytes, TJob job);
  // Stops the workers and waits for them.
  ~TSvZipItemWorkers();
  TSvZipItemWorkers(const TSvZipItemWorkers&) = delete;
  TSvZipItemWorkers& operator=(const TSvZipItemWorkers&) = delete;

  unsigned Running() const { return static_cast<unsigned>(FThreads.size()); }
  // The item of `slot` once a worker has finished it; slots are taken in increasing order,
  // each once, from one thread.
  TSvZipWorkedItem Take(size_t slot);
  // Lets no worker start another item, and makes RecordProgress answer "abort" on them.
  void Stop();

  // On a worker thread: keeps `percent` with the item in hand, sets `abort` when the workers
  // are stopping, and returns true. On any other thread: returns false and does nothing.
  static bool RecordProgress(uint8_t percent, bool& abort);

 private:
  void Work();
  // Whether the writer, waiting, should be woken now (under the lock): its item is finished
  // and a run of items follows it, or no more will come soon.
  bool WriterMayGo() const;
  static int64_t Cost(const TSvZipWorkedItem& worked);

  TJob FJob;
  size_t FCount;
  int64_t FBacklogLimit;
  std::atomic<bool> FStopping{false};

  std::mutex FLock;
  std::condition_variable FFinished;  // the awaited item was finished, or a worker ended
  std::condition_variable FRoom;      // the writer took an item, or the workers stop
  size_t FNext = 0;                   // the next slot to start
  int64_t FBacklog = 0;               // cost of the finished items not yet taken
  unsigned FActive = 0;               // workers not yet ended
  unsigned FInHand = 0;               // items being compressed
  static constexpr size_t kNobody = ~size_t{0};
  size_t FWaitingFor = kNobody;       // the slot the writer waits for
  std::map<size_t, TSvZipWorkedItem> FDone;
  std::vector<std::thread> FThreads;
};
