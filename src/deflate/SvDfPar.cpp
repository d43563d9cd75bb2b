// One input on several threads. The calling thread reads the input in pieces and hands each to
// the workers together with the window of input before it; a worker deflates its piece as a
// stream of its own would be deflated, except that matches may reach into that dictionary, that
// the "n" preset's one-time doubling of the search limits is decided once (by the first piece,
// as a single call decides it at the start of the input) and applied to every later piece, and
// that a piece that does not end the input ends on a byte boundary without BFINAL. Bytes that
// end on a byte boundary can be put one after the other: the joined outputs are one stream,
// written by the calling thread in input order.
//
// The pieces in flight are bounded by a ring of three slots per thread: the reader refills a slot
// only after writing out the piece it held, so memory does not grow with the input. A worker
// checks for cancellation every 4 KiB of input it codes (through the encoder's progress
// callback), so an abort, a read error or a write error on the calling thread stops it quickly.
#include "deflate/SvDfPar.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "deflate/SvDfCtx.h"
#include "deflate/SvDfEnc.h"
#include "deflate/SvDfErrors.h"
#include "deflate/SvDfXlat.h"
#include "platform/Crc32.h"
#include "platform/Exceptions.h"

namespace {

// The dictionary of a piece: one window of the input before it.
constexpr size_t kDictionarySize = static_cast<size_t>(kSvDfDefaultWindowSize);
// Pieces cost their workers very different times (noise passes quickly, text does not), and
// the reader writes them out in order: a third slot per thread keeps the workers busy while the
// oldest piece is still being deflated.
constexpr int32_t kSlotsPerThread = 3;

// Thrown inside a worker's piece when the call is being given up.
struct TCancelled {};

// A read-only, seekable stream over one piece held in memory: a worker's source.
class TPieceSource : public TStream {
 public:
  TPieceSource(const uint8_t* aData, size_t aSize) : FData(aData), FSize(static_cast<int64_t>(aSize)) {}
  int64_t Read(void* aBuffer, int64_t aCount) override {
    const int64_t n = std::clamp<int64_t>(FSize - FPosition, 0, std::max<int64_t>(aCount, 0));
    if (n > 0) std::memcpy(aBuffer, FData + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t aOffset, TSeekOrigin aOrigin) override {
    int64_t p = aOffset;
    if (aOrigin == TSeekOrigin::Current) p += FPosition;
    else if (aOrigin == TSeekOrigin::End) p += FSize;
    if (p < 0) return -1;
    FPosition = p;
    return p;
  }
  int64_t Size() override { return FSize; }

 private:
  const uint8_t* FData;
  int64_t FSize;
  int64_t FPosition = 0;
};

// One slot of the ring: a piece with its dictionary in front, and what deflating it gave.
struct TJob {
  explicit TJob(size_t aPieceSize)
      : input(std::make_unique_for_overwrite<uint8_t[]>(kDictionarySize + aPieceSize)) {}
  std::unique_ptr<uint8_t[]> input;  // dictionary, then the piece
  size_t dictionarySize = 0;
  size_t size = 0;
  bool last = false;
  int64_t index = 0;
  // Written by the worker; read by the calling thread once `done` is set (under the lock).
  TMemoryStream output;
  TSvDfPieceResult result;
  std::exception_ptr error;
  bool done = true;
};

// Reads until aCount bytes are in or the source ends.
size_t ReadPiece(TStream& aSource, uint8_t* aBuffer, size_t aCount) {
  size_t got = 0;
  while (got < aCount) {
    const int64_t n = aSource.Read(aBuffer + got, static_cast<int64_t>(aCount - got));
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

// The worker threads and the queue between them and the calling thread. Destruction cancels
// whatever is still running and waits for every thread.
class TWorkers {
 public:
  TWorkers(int32_t aThreads, TSvDeflateContextPool& aContexts, const TSvDeflateHelper& aHelper)
      : FContexts(aContexts) {
    FFirstHelper.Assign(aHelper);
    FFirstHelper.SetOnProgressStep(nullptr);
    try {
      for (int32_t t = 0; t < aThreads; ++t) FThreads.emplace_back([this] { Run(); });
    } catch (...) {
      Stop();
      throw;
    }
  }
  TWorkers(const TWorkers&) = delete;
  TWorkers& operator=(const TWorkers&) = delete;
  ~TWorkers() { Stop(); }

  void Submit(TJob& aJob) {
    {
      std::lock_guard<std::mutex> lock(FLock);
      aJob.done = false;
      aJob.error = nullptr;
      FQueue.push_back(&aJob);
    }
    FWork.notify_one();
  }
  void Wait(TJob& aJob) {
    std::unique_lock<std::mutex> lock(FLock);
    FChanged.wait(lock, [&] { return aJob.done; });
  }

 private:
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(FLock);
      FCancel = true;
      FCancelFlag.store(true, std::memory_order_relaxed);
    }
    FWork.notify_all();
    FChanged.notify_all();
    for (std::thread& t : FThreads)
      if (t.joinable()) t.join();
  }

  void Run() {
    std::unique_ptr<TSvDeflateContextPool::TLease> context;
    for (;;) {
      TJob* job;
      {
        std::unique_lock<std::mutex> lock(FLock);
        FWork.wait(lock, [this] { return FCancel || !FQueue.empty(); });
        if (FCancel) return;
        job = FQueue.front();
        FQueue.pop_front();
      }
      try {
        if (!context) context = std::make_unique<TSvDeflateContextPool::TLease>(FContexts.Acquire());
        Compress(*job, **context);
      } catch (...) {
        job->error = std::current_exception();
      }
      if (job->index == 0) Settle(FFirstHelper);  // no later piece waits for ever
      {
        std::lock_guard<std::mutex> lock(FLock);
        job->done = true;
      }
      FChanged.notify_all();
    }
  }

  void Compress(TJob& aJob, TSvDeflateContext& aContext) {
    TSvDeflateHelper helper;
    TSvDfPiece piece;
    piece.dictionary = aJob.input.get();
    piece.dictionarySize = aJob.dictionarySize;
    piece.last = aJob.last;
    if (aJob.index == 0) {
      helper.Assign(FFirstHelper);
      piece.onSettled = [this](const TSvDeflateHelper& aSettled) { Settle(aSettled); };
    } else {
      std::unique_lock<std::mutex> lock(FLock);
      FChanged.wait(lock, [this] { return FCancel || FSettled; });
      if (FCancel) throw TCancelled{};
      helper.Assign(FSettledHelper);
      piece.tune = false;
    }
    helper.SetStreamSize(static_cast<int64_t>(aJob.size));
    helper.SetOnProgressStep([this](int32_t) {
      if (FCancelFlag.load(std::memory_order_relaxed)) throw TCancelled{};
    });
    TPieceSource source(aJob.input.get() + aJob.dictionarySize, aJob.size);
    aJob.output.SetSize(0);
    aJob.output.SetPosition(0);
    aJob.result = DeflatePiece(&source, &aJob.output, helper, piece, aContext);
  }

  // The first piece's decision on the search limits, for every later piece.
  void Settle(const TSvDeflateHelper& aHelper) {
    {
      std::lock_guard<std::mutex> lock(FLock);
      if (FSettled) return;
      FSettledHelper.Assign(aHelper);
      FSettled = true;
    }
    FChanged.notify_all();
  }

  TSvDeflateContextPool& FContexts;
  TSvDeflateHelper FFirstHelper;  // the prepared settings, before the first piece's decision
  std::mutex FLock;
  std::condition_variable FWork;     // a job was queued, or the call is given up
  std::condition_variable FChanged;  // a job is done, the settings settled, or given up
  std::deque<TJob*> FQueue;
  bool FCancel = false;
  std::atomic<bool> FCancelFlag{false};  // FCancel, for the workers' checks without the lock
  bool FSettled = false;
  TSvDeflateHelper FSettledHelper;
  std::vector<std::thread> FThreads;
};

// Whether a call with these (prepared) settings can be split into pieces.
bool Splittable(const TSvDeflateHelper& aHelper) {
  const int32_t options = aHelper.Options();
  return (options & (dfoStatic | dfoDynamic)) != 0 && (options & dfoAdler32) == 0 &&
         (options & dfoDeflate64) == 0 && aHelper.WindowSize() == kSvDfDefaultWindowSize &&
         aHelper.LogFile().empty();
}

uint32_t DeflateSerial(TStream* aSource, TStream* aDest, TSvDeflateHelper* aHelper,
                       TSvDeflateContextPool* aContexts) {
  if (!aContexts) return Deflate(aSource, aDest, aHelper);
  const TSvDeflateContextPool::TLease context = aContexts->Acquire();
  return Deflate(aSource, aDest, aHelper, *context);
}

}  // namespace

uint32_t DeflateParallel(TStream* aSource, TStream* aDest, TSvDeflateHelper* aHelper,
                         int32_t aThreads, TSvDeflateContextPool* aContexts, size_t aPieceSize) {
  SvAssert(aSource != nullptr, "Deflate: aSource stream cannot be nil");
  SvAssert(aDest != nullptr, "Deflate: aDest stream cannot be nil");
  SvAssert(aHelper == nullptr || (aHelper->Options() & dfoBlockTypes) != 0,
           "Deflate: aHelper.Options must enable some kind of archiving");
  SvAssert(aPieceSize >= kDictionarySize,
           "DeflateParallel: a piece must be at least one window long");
  TSvDeflateHelper helper;
  if (aHelper) helper.Assign(*aHelper);
  const int64_t start = aSource->Position();
  const int64_t end = aSource->Size();
  if (aThreads <= 1 || !Splittable(helper) || start < 0 ||
      end - start <= static_cast<int64_t>(aPieceSize))
    return DeflateSerial(aSource, aDest, aHelper, aContexts);

  SvDfPrepareHelper(helper, aSource);
  const TSvProgressStep progress = helper.OnProgressStep();
  const int64_t total = helper.StreamSize();
  TSvDeflateContextPool ownContexts;
  TSvDeflateContextPool& contexts = aContexts ? *aContexts : ownContexts;

  // No more threads than pieces (one more for an input that grows while it is read).
  const int64_t pieces = (end - start) / static_cast<int64_t>(aPieceSize) + 1;
  const int32_t threads = static_cast<int32_t>(std::min<int64_t>(aThreads, pieces));
  const int32_t slotCount = kSlotsPerThread * threads;
  std::vector<std::unique_ptr<TJob>> slots;
  for (int32_t s = 0; s < slotCount; ++s) slots.push_back(std::make_unique<TJob>(aPieceSize));
  std::unique_ptr<TWorkers> workers;  // stopped before the slots are freed
  try {
    workers = std::make_unique<TWorkers>(threads, contexts, helper);
  } catch (const std::system_error&) {
    // No threads to be had: the input has not been touched yet.
    return DeflateSerial(aSource, aDest, aHelper, aContexts);
  }

  uint32_t crc = 0;
  int64_t bytesRead = 0;
  int64_t bytesWritten = 0;
  auto writeOut = [&](TJob& aJob) {
    workers->Wait(aJob);
    if (aJob.error) std::rethrow_exception(aJob.error);
    const int64_t size = aJob.output.Size();
    if (size > 0 && aDest->Write(aJob.output.Memory(), size) != size)
      throw ESvDeflateError("could not write to the output stream [DeflateParallel]");
    crc = Crc32Combine(crc, aJob.result.checksum, aJob.size);
    bytesRead += static_cast<int64_t>(aJob.size);
    bytesWritten += size;
    if (progress && total > 0) progress(SvDfPercent(bytesRead, total));
  };

  int64_t count = 0;
  for (int64_t index = 0;; ++index) {
    TJob& job = *slots[static_cast<size_t>(index % slotCount)];
    if (index >= slotCount) writeOut(job);  // the piece the slot held before
    job.dictionarySize = 0;
    if (index > 0) {
      // Every piece but the last is full, and a piece is at least a window long.
      const TJob& previous = *slots[static_cast<size_t>((index - 1) % slotCount)];
      job.dictionarySize = kDictionarySize;
      std::memcpy(job.input.get(),
                  previous.input.get() + previous.dictionarySize + previous.size - kDictionarySize,
                  kDictionarySize);
    }
    job.size = ReadPiece(*aSource, job.input.get() + job.dictionarySize, aPieceSize);
    // A full piece may still be the last; then the next read finds nothing, and an empty last
    // piece (one final block without tokens) ends the stream.
    job.last = job.size < aPieceSize;
    job.index = index;
    workers->Submit(job);
    if (job.last) {
      count = index + 1;
      break;
    }
  }
  for (int64_t index = std::max<int64_t>(0, count - slotCount); index < count; ++index)
    writeOut(*slots[static_cast<size_t>(index % slotCount)]);

  if (aHelper) {
    aHelper->SetNormalSize(bytesRead);
    aHelper->SetCompressedSize(bytesWritten);
  }
  return crc;
}
