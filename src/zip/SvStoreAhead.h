// The encrypted stored copy of an item, written ahead on a second thread while the best-method
// trial deflates the item. The trial reads the item once from start to end; every byte it reads
// for the first time also goes (through TSvStoreAheadSource, which stands in for the source) to
// TSvStoreAhead, whose thread encrypts it into the item's output. When the trial does not pay,
// the stored item is then already written: the cipher, which works byte after byte at a few
// hundred MB/s, has not cost the trial's thread any time, and the source is not read twice.
// Once the trial's output shows that the data compresses, the copy is given up, so compressible
// items cost the second thread only their first few hundred KiB.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Stream.h"

class TSvStoreAhead {
 public:
  // `aSink` receives the bytes (the encrypting stream over the item's output); nobody else may
  // use it, or the output under it, until Finish or Abandon has returned.
  explicit TSvStoreAhead(TStream* aSink);
  ~TSvStoreAhead();
  TSvStoreAhead(const TSvStoreAhead&) = delete;
  TSvStoreAhead& operator=(const TSvStoreAhead&) = delete;

  // Takes the next bytes of the item (copied). Waits while the thread is far behind.
  void Feed(const void* aData, size_t aCount);
  // Stops the thread; what it has written stays in the output for the caller to cut off.
  void Abandon();
  bool Active() const { return FActive; }
  // Bytes fed so far.
  int64_t Fed() const { return FFed; }
  // Hands over the last bytes and waits until everything fed is written; raises the sink's
  // write error if one stopped the thread.
  void Finish();

 private:
  void Run();
  void Stop();
  void Push();  // queues FFilling; the lock must not be held

  static constexpr size_t kChunk = 256 * 1024;
  static constexpr size_t kMaxQueued = 8;

  TStream* FSink;
  bool FActive = true;
  bool FFailed = false;  // Push found the thread ended by a write error: no more bytes are kept
  int64_t FFed = 0;
  std::vector<uint8_t> FFilling;
  std::mutex FLock;
  std::condition_variable FChanged;
  std::deque<std::vector<uint8_t>> FQueue;       // full chunks, oldest first
  std::vector<std::vector<uint8_t>> FSpare;      // written chunks, for reuse
  bool FClosing = false;                         // no more chunks will come
  bool FStopping = false;                        // leave the rest unwritten
  bool FDone = false;                            // the thread has ended
  std::exception_ptr FError;
  std::thread FThread;
};

// The trial's view of the item's source: passes every call through, and feeds the bytes read
// past the furthest point so far to `aAhead`. It abandons the copy once the trial's output
// (`aTrial`) has stayed clearly below the input read, or when a read skips bytes.
class TSvStoreAheadSource : public TStream {
 public:
  TSvStoreAheadSource(TStream* aSource, TSvStoreAhead* aAhead, TStream* aTrial);

  int64_t Read(void* buffer, int64_t count) override;
  // Read-only: writing is a programming error (EAssertionFailed).
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return FSource->Size(); }

 private:
  TStream* FSource;
  TSvStoreAhead* FAhead;
  TStream* FTrial;
  int64_t FPosition;
  int64_t FFurthest;  // source position up to which the bytes have been fed
};
