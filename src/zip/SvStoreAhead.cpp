// The stored copy written ahead on a second thread, and the source view that feeds it.
#include "zip/SvStoreAhead.h"

#include <algorithm>
#include <cstring>

#include "platform/Exceptions.h"

namespace {

// The trial's output lags the input it has read by what the encoder holds back (its window
// buffer, one block of at most 32768 tokens and its bit buffer: about 100 KiB). Below this
// much input nothing is decided, and the output has to stay below 15/16 of the input by more
// than this much before the copy is given up, so data that does not compress keeps its copy.
constexpr int64_t kDecideAfter = 512 * 1024;
constexpr int64_t kLagAllowance = 256 * 1024;

}  // namespace

// ---- TSvStoreAhead ----------------------------------------------------------------------------

TSvStoreAhead::TSvStoreAhead(TStream* aSink) : FSink(aSink) {
  FFilling.reserve(kChunk);
  FThread = std::thread([this] { Run(); });
}

TSvStoreAhead::~TSvStoreAhead() { Stop(); }

void TSvStoreAhead::Run() {
  std::unique_lock<std::mutex> lock(FLock);
  for (;;) {
    FChanged.wait(lock, [this] { return FStopping || FClosing || !FQueue.empty(); });
    if (FStopping || FQueue.empty()) break;  // stopped, or closed with everything written
    std::vector<uint8_t> chunk = std::move(FQueue.front());
    FQueue.pop_front();
    lock.unlock();
    try {
      FSink->WriteBuffer(chunk.data(), static_cast<int64_t>(chunk.size()));
    } catch (...) {
      lock.lock();
      FError = std::current_exception();
      break;
    }
    chunk.clear();
    lock.lock();
    FSpare.push_back(std::move(chunk));
    FChanged.notify_all();  // room in the queue
  }
  FDone = true;
  FChanged.notify_all();
}

void TSvStoreAhead::Push() {
  std::unique_lock<std::mutex> lock(FLock);
  FChanged.wait(lock, [this] { return FDone || FQueue.size() < kMaxQueued; });
  if (FDone) {  // the thread has failed: nothing more is written
    FFilling.clear();
    FFailed = true;
    return;
  }
  FQueue.push_back(std::move(FFilling));
  if (!FSpare.empty()) {
    FFilling = std::move(FSpare.back());
    FSpare.pop_back();
  } else {
    FFilling = {};
    FFilling.reserve(kChunk);
  }
  FChanged.notify_all();
}

void TSvStoreAhead::Feed(const void* aData, size_t aCount) {
  if (!FActive) return;
  FFed += static_cast<int64_t>(aCount);
  const auto* p = static_cast<const uint8_t*>(aData);
  // Once the thread has failed, Push would only throw the bytes away.
  while (aCount > 0 && !FFailed) {
    const size_t n = std::min(aCount, kChunk - FFilling.size());
    FFilling.insert(FFilling.end(), p, p + n);
    p += n;
    aCount -= n;
    if (FFilling.size() == kChunk) Push();
  }
}

void TSvStoreAhead::Stop() {
  if (!FThread.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(FLock);
    FStopping = true;
  }
  FChanged.notify_all();
  FThread.join();
}

void TSvStoreAhead::Abandon() {
  FActive = false;
  Stop();
}

void TSvStoreAhead::Finish() {
  SvAssert(FActive, "TSvStoreAhead.Finish: the copy has been given up");
  if (!FFilling.empty()) Push();
  {
    std::lock_guard<std::mutex> lock(FLock);
    FClosing = true;
  }
  FChanged.notify_all();
  FThread.join();
  FActive = false;
  if (FError) std::rethrow_exception(FError);
}

// ---- TSvStoreAheadSource ----------------------------------------------------------------------

TSvStoreAheadSource::TSvStoreAheadSource(TStream* aSource, TSvStoreAhead* aAhead, TStream* aTrial)
    : FSource(aSource), FAhead(aAhead), FTrial(aTrial) {
  FPosition = FSource->Position();
  FFurthest = FPosition;
}

int64_t TSvStoreAheadSource::Read(void* buffer, int64_t count) {
  const int64_t n = FSource->Read(buffer, count);
  if (n <= 0 || !FAhead->Active()) {
    FPosition += std::max<int64_t>(n, 0);
    return n;
  }
  const int64_t end = FPosition + n;
  if (FPosition > FFurthest) {
    FAhead->Abandon();  // bytes were skipped: the copy would not be the source
  } else if (end > FFurthest) {
    FAhead->Feed(static_cast<const uint8_t*>(buffer) + (FFurthest - FPosition),
                 static_cast<size_t>(end - FFurthest));
    FFurthest = end;
    const int64_t fed = FAhead->Fed();
    if (fed >= kDecideAfter && FTrial->Size() + kLagAllowance < fed - fed / 16)
      FAhead->Abandon();  // the data compresses: the stored copy will not be needed
  }
  FPosition = end;
  return n;
}

int64_t TSvStoreAheadSource::Write(const void*, int64_t) {
  SvAssert(false, "TSvStoreAheadSource.Write: the stream is read-only");
  return 0;
}

int64_t TSvStoreAheadSource::Seek(int64_t offset, TSeekOrigin origin) {
  const int64_t result = FSource->Seek(offset, origin);
  // A refused move (-1) leaves the source where it was.
  FPosition = result >= 0 ? result : FSource->Position();
  return result;
}
