// One input on several threads. The calling thread reads the input in pieces and hands each to
// the pool as a job, together with the window of input before it; a job deflates its piece as a
// stream of its own would be deflated, except that matches may reach into that dictionary and
// that a piece that does not end the input ends on a byte boundary without BFINAL. Bytes that
// end on a byte boundary can be put one after the other: the joined outputs are one stream,
// written by the calling thread in input order.
//
// The pieces in flight are bounded by a ring of slots: the reader refills a slot only after
// writing out the piece it held, so memory does not grow with the input. A job checks for
// cancellation every 4 KiB of input it codes (through the encoder's progress callback), so an
// abort, a read error or a write error on the calling thread stops it quickly; the call does not
// return before every job it started has ended.
#include "deflate/SvDfPar.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "deflate/SvDfCtx.h"
#include "deflate/SvDfEnc.h"
#include "deflate/SvDfErrors.h"
#include "deflate/SvDfXlat.h"
#include "platform/Crc32.h"
#include "platform/Exceptions.h"
#include "platform/ThreadPool.h"

namespace {

// The dictionary of a piece: one window of the input before it.
constexpr size_t kDictionarySize = static_cast<size_t>(kSvDfDefaultWindowSize);

// Thrown inside a job when the call is being given up.
struct TCancelled {};

// One slot of the ring: a piece with its dictionary in front, and what deflating it gave.
struct TSlot {
  explicit TSlot(size_t aPieceSize)
      : input(std::make_unique_for_overwrite<uint8_t[]>(kDictionarySize + aPieceSize)) {}
  std::unique_ptr<uint8_t[]> input;  // dictionary, then the piece
  size_t dictionarySize = 0;
  size_t size = 0;
  bool last = false;
  // Written by the job; read by the calling thread once `done` is set.
  TMemoryStream output;
  TSvDfPieceResult result;
  std::exception_ptr error;
  std::atomic<bool> done{true};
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

// Deflates the piece of `aSlot` with the prepared settings `aPrepared`.
void CompressPiece(TSlot& aSlot, const TSvDeflateHelper& aPrepared, TSvDfDoubling aDoubling,
                   TSvDeflateContextPool& aContexts, const std::atomic<bool>& aCancel) {
  TSvDeflateHelper helper;
  helper.Assign(aPrepared);
  helper.SetStreamSize(static_cast<int64_t>(aSlot.size));
  // The first piece decides the doubling as the whole stream does; the others search as the
  // stream does after its decision, or decide for themselves where the first piece did not.
  TSvDfPiece piece;
  if (aSlot.dictionarySize > 0 && aDoubling != sdUndecided) {
    piece.tune = false;
    if (aDoubling == sdDoubled) SvDfDoubleSearchLimits(helper);
  }
  helper.SetOnProgressStep([&aCancel](int32_t) {
    if (aCancel.load(std::memory_order_relaxed)) throw TCancelled{};
  });
  piece.dictionary = aSlot.input.get();
  piece.dictionarySize = aSlot.dictionarySize;
  piece.last = aSlot.last;
  // The job reads its piece in place.
  TMemoryView source(
      std::span<const uint8_t>(aSlot.input.get() + aSlot.dictionarySize, aSlot.size));
  aSlot.output.SetSize(0);
  aSlot.output.SetPosition(0);
  const TSvDeflateContextPool::TLease context = aContexts.Acquire();
  aSlot.result = DeflatePiece(&source, &aSlot.output, helper, piece, *context);
}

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
                         TSvThreadPool* aPool, TSvDeflateContextPool* aContexts, size_t aPieceSize,
                         const TSvDfPieceObserver& aObserver) {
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
  if (!aPool || aPool->Workers() == 0 || !Splittable(helper) || start < 0 ||
      end - start <= static_cast<int64_t>(aPieceSize))
    return DeflateSerial(aSource, aDest, aHelper, aContexts);

  SvDfPrepareHelper(helper, aSource);
  const TSvProgressStep progress = helper.OnProgressStep();
  const int64_t total = helper.StreamSize();
  helper.SetOnProgressStep(nullptr);
  TSvDeflateContextPool ownContexts;
  TSvDeflateContextPool& contexts = aContexts ? *aContexts : ownContexts;

  // The threads that deflate are the workers and this one, which helps while it waits. A piece
  // more than there are threads is being read or written while they all deflate, and half as
  // many again absorb the difference between a slow piece (text) and quick ones (noise).
  const int64_t pieces = (end - start) / static_cast<int64_t>(aPieceSize) + 1;
  const int64_t threads = static_cast<int64_t>(aPool->Workers()) + 1;
  const auto slotCount = static_cast<size_t>(std::min<int64_t>(threads + threads / 2 + 1, pieces + 1));
  std::vector<std::unique_ptr<TSlot>> slots;
  for (size_t s = 0; s < slotCount; ++s) slots.push_back(std::make_unique<TSlot>(aPieceSize));

  // Whatever ends the call, no job is left running on the slots: they are told to give up, and
  // the call waits for them.
  std::atomic<bool> cancel{false};
  struct TDrain {
    TSvThreadPool& pool;
    std::atomic<bool>& cancel;
    std::vector<std::unique_ptr<TSlot>>& slots;
    ~TDrain() {
      cancel.store(true, std::memory_order_relaxed);
      try {
        pool.HelpUntil([this] {
          return std::all_of(slots.begin(), slots.end(),
                             [](const auto& s) { return s->done.load(std::memory_order_acquire); });
        });
      } catch (...) {
        // A failure of another job: its owner meets it at its next wait.
      }
    }
  } drain{*aPool, cancel, slots};

  uint32_t crc = 0;
  int64_t bytesRead = 0;
  int64_t bytesWritten = 0;
  auto writeOut = [&](TSlot& aSlot) {
    aPool->HelpUntil([&aSlot] { return aSlot.done.load(std::memory_order_acquire); });
    if (aSlot.error) std::rethrow_exception(aSlot.error);
    const int64_t size = aSlot.output.Size();
    if (size > 0 && aDest->Write(aSlot.output.Memory(), size) != size)
      throw ESvDeflateError("could not write to the output stream [DeflateParallel]");
    crc = Crc32Combine(crc, aSlot.result.checksum, aSlot.size);
    bytesRead += static_cast<int64_t>(aSlot.size);
    bytesWritten += size;
    if (aObserver)
      aObserver(TSvDfPieceWritten{static_cast<int64_t>(aSlot.size), aSlot.result.checksum, size,
                                  aSlot.last, aSlot.input.get(), aSlot.dictionarySize});
    if (progress && total > 0) progress(SvDfPercent(bytesRead, total));
  };

  int64_t count = 0;
  TSvDfDoubling doubling = sdUndecided;
  for (int64_t index = 0;; ++index) {
    TSlot& slot = *slots[static_cast<size_t>(index) % slotCount];
    if (index >= static_cast<int64_t>(slotCount)) writeOut(slot);  // the piece it held before
    slot.dictionarySize = 0;
    if (index > 0) {
      // Every piece but the last is full, and a piece is at least a window long.
      const TSlot& previous = *slots[static_cast<size_t>(index - 1) % slotCount];
      slot.dictionarySize = kDictionarySize;
      std::memcpy(slot.input.get(),
                  previous.input.get() + previous.dictionarySize + previous.size - kDictionarySize,
                  kDictionarySize);
    }
    slot.size = ReadPiece(*aSource, slot.input.get() + slot.dictionarySize, aPieceSize);
    if (index == 0) {
      // What the stream's start decides holds for every piece: the match loop up to the
      // decision, here, before any piece is handed out.
      TMemoryView start(std::span<const uint8_t>(slot.input.get(), slot.size));
      const TSvDeflateContextPool::TLease context = contexts.Acquire();
      doubling = SvDfDecideDoubling(&start, helper, *context);
    }
    // A full piece may still be the last; then the next read finds nothing, and an empty last
    // piece (one final block without tokens) ends the stream.
    slot.last = slot.size < aPieceSize;
    slot.error = nullptr;
    slot.done.store(false, std::memory_order_relaxed);
    try {
      aPool->Add([&slot, &helper, doubling, &contexts, &cancel] {
        try {
          CompressPiece(slot, helper, doubling, contexts, cancel);
        } catch (...) {
          slot.error = std::current_exception();
        }
        slot.done.store(true, std::memory_order_release);
      });
    } catch (...) {
      slot.done.store(true, std::memory_order_release);
      throw;
    }
    if (slot.last) {
      count = index + 1;
      break;
    }
  }
  for (int64_t index = std::max<int64_t>(0, count - static_cast<int64_t>(slotCount)); index < count;
       ++index)
    writeOut(*slots[static_cast<size_t>(index) % slotCount]);

  if (aHelper) {
    aHelper->SetNormalSize(bytesRead);
    aHelper->SetCompressedSize(bytesWritten);
  }
  return crc;
}
