// The match finder. Every position is entered in a table under the hash of its next three
// bytes. A hash's head keeps its four newest positions; a position's chain slot keeps the four
// positions that were newest in its head just before it. Together they chain, for each hash,
// every position from the newest to the oldest, and one read of a slot continues a walk by four
// steps, which matters because a walk is a series of dependent memory reads.
//
// A search walks the chain of the current position, nearest first, and stops at the window
// start, after ChainLen candidates (a quarter of them when the match in hand is already long
// enough), or at the first match of the ample length. Every entry carries a tag of its first
// bytes that, with the hash, names the first three bytes exactly: most candidates are rejected
// without reading the buffer, and a position without any candidate is recognised from its head
// alone. Because the nearest candidate comes first and only a strictly longer one replaces it,
// ties go to the shortest distance.
//
// Entries are input positions counted from an epoch (plus one, so 0 stays empty). The buffer
// slides under them without touching the tables; every 512 KiB the epoch moves up and entries
// older than it are emptied, so inputs of any size (far beyond 4 GiB) work with 20-bit
// references.
//
// The tables are kept from one input to the next (TMemory, held by an encoder context), and a
// new input is not a reason to clear them: its references start above every entry the tables
// hold, so that all of them lie before its window start and no search takes one. What a new
// input costs is then independent of the window's size, which matters for archives of many
// small files. Only when the references have used up their range are the tables cleared, once
// per 512 KiB of input, as often as the epoch moves within one large input.
//
// A dictionary (the input that came before, for an input compressed in pieces) is put into the
// buffer in front of the first byte and entered into the tables as if it had been coded.
#include "deflate/SvDfInW.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "deflate/SvDfErrors.h"
#include "deflate/SvDfXlat.h"
#include "platform/Crc32.h"

namespace {

constexpr int64_t kRebaseDistance = int64_t{1} << 19;

inline uint16_t Load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

TSvDfInputWindow::TSvDfInputWindow(TStream* aStream, int64_t aStreamSize, int32_t aWinSize,
                                   int32_t aChainLength, bool aUseDeflate64, bool aUseCRC32)
    : FOwnMemory(std::make_unique<TMemory>()),
      FMemory(FOwnMemory.get()),
      FWinMask(std::bit_ceil(static_cast<uint32_t>(aWinSize)) - 1),
      FWinSize(static_cast<size_t>(aWinSize)),
      FMaxMatchLen(aUseDeflate64 ? kSvDfMaxMatch64 : kSvDfMaxMatch),
      FChainLen(aChainLength),
      FStream(aStream),
      FStreamSize(aStreamSize),
      FChecksum(aUseCRC32 ? 0xFFFFFFFFu : 1u),
      FUseCRC32(aUseCRC32) {
  Setup(nullptr, 0);
}

TSvDfInputWindow::TSvDfInputWindow(TMemory& aMemory, TStream* aStream, int64_t aStreamSize,
                                   int32_t aWinSize, int32_t aChainLength, bool aUseDeflate64,
                                   bool aUseCRC32)
    : TSvDfInputWindow(aMemory, nullptr, 0, aStream, aStreamSize, aWinSize, aChainLength,
                       aUseDeflate64, aUseCRC32) {}

TSvDfInputWindow::TSvDfInputWindow(TMemory& aMemory, const uint8_t* aDictionary,
                                   size_t aDictionarySize, TStream* aStream, int64_t aStreamSize,
                                   int32_t aWinSize, int32_t aChainLength, bool aUseDeflate64,
                                   bool aUseCRC32)
    : FMemory(&aMemory),
      FWinMask(std::bit_ceil(static_cast<uint32_t>(aWinSize)) - 1),
      FWinSize(static_cast<size_t>(aWinSize)),
      FMaxMatchLen(aUseDeflate64 ? kSvDfMaxMatch64 : kSvDfMaxMatch),
      FChainLen(aChainLength),
      FStream(aStream),
      FStreamSize(aStreamSize),
      FChecksum(aUseCRC32 ? 0xFFFFFFFFu : 1u),
      FUseCRC32(aUseCRC32) {
  Setup(aDictionary, aDictionarySize);
}

TSvDfInputWindow::~TSvDfInputWindow() {
  // The next input's references start above every one this input has entered.
  FMemory->nextRef =
      std::max(FMemory->nextRef, FRefBase + static_cast<int64_t>(FLookAheadEnd) + 1);
}

void TSvDfInputWindow::Setup(const uint8_t* aDictionary, size_t aDictionarySize) {
  if (aDictionarySize > FWinSize) [[unlikely]]
    SvFail("TSvDfInputWindow.Create: the dictionary is larger than the window");
  TMemory& m = *FMemory;
  FBufferSize = FWinSize + kSlidePoint + static_cast<size_t>(FMaxMatchLen);
  if (m.bufferSize < FBufferSize) {
    m.buffer = std::make_unique_for_overwrite<uint8_t[]>(FBufferSize + kPadding);
    m.bufferSize = FBufferSize;
  }
  FBuf = m.buffer.get();
  // What hashing and word loads read past the data is the same whatever came before.
  std::memset(FBuf + FBufferSize, 0, kPadding);
  if (!m.heads) m.heads = std::make_unique<THead[]>(kHashSize);
  FKeepChains = FChainLen > kHeadEntries;
  const size_t chainCount = size_t{FWinMask} + 1;
  if (FKeepChains && m.chainCount < chainCount) {
    m.chains = std::make_unique<TChain[]>(chainCount);
    m.chainCount = chainCount;
  }
  // References grow from input to input; once they have used up their range, the tables start
  // again empty.
  if (m.nextRef >= kRebaseDistance) {
    std::memset(static_cast<void*>(m.heads.get()), 0, kHashSize * sizeof(THead));
    if (m.chains) std::memset(static_cast<void*>(m.chains.get()), 0, m.chainCount * sizeof(TChain));
    m.nextRef = 1;
  }
  FHeads = m.heads.get();
  FChains = FKeepChains ? m.chains.get() : nullptr;

  // The dictionary takes the buffer's first bytes, so that input position 0 follows it, and
  // the references start above every entry in the tables.
  FBufferPos = -static_cast<int64_t>(aDictionarySize);
  FRefBase = m.nextRef;
  FEpoch = FBufferPos + 1 - FRefBase;
  if (aDictionarySize > 0) std::memcpy(FBuf, aDictionary, aDictionarySize);
  FCurrent = aDictionarySize;
  FLookAheadEnd = aDictionarySize;
  FStreamOrigin = FStream->Position();
  // The buffer slides once the window start reaches the slide point.
  FSlideAt = FWinSize + kSlidePoint;
  ReadMore();
  // The dictionary's positions are entered as if they had been coded (the last two hashed with
  // the input's first bytes).
  FCurHash = InsertRange(0, static_cast<int32_t>(aDictionarySize), HashAt(FBuf));
}

void TSvDfInputWindow::ReadMore() {
  uint8_t* const dest = FBuf + FLookAheadEnd;
  const size_t room = FBufferSize - FLookAheadEnd;
  // Reads are repeated until the room is full, so sources with short reads (pipes) work too.
  size_t got = 0;
  while (got < room) {
    const int64_t n = FStream->Read(dest + got, static_cast<int64_t>(room - got));
    if (n <= 0) {
      FMustSlide = false;
      FSlideAt = SIZE_MAX;
      break;
    }
    got += static_cast<size_t>(n);
  }
  if (got == 0) return;
  FChecksum =
      FUseCRC32 ? UpdateCrc32Register(FChecksum, dest, got) : UpdateAdler32(FChecksum, dest, got);
  FLookAheadEnd += got;
  FBytesRead += static_cast<int64_t>(got);
}

void TSvDfInputWindow::Slide() {
  const size_t delta = WindowStart();
  std::memmove(FBuf, FBuf + delta, FLookAheadEnd - delta);
  FBufferPos += static_cast<int64_t>(delta);
  FCurrent -= delta;
  FLookAheadEnd -= delta;
  FRefBase += static_cast<int64_t>(delta);
  if (FBufferPos - FEpoch >= kRebaseDistance) Rebase();
  ReadMore();
  // A match that ended just short of the old end of the data rolled the current position's
  // hash over a byte that was read only now.
  FCurHash = HashAt(FBuf + FCurrent);
}

void TSvDfInputWindow::Rebase() {
  // Moving the epoch by a multiple of the chain size keeps every position in its chain slot.
  // Every entry moves, also those that earlier inputs left in slots this window does not use:
  // they all stay below the references of this input and of the next.
  const int64_t newEpoch = FEpoch + ((FBufferPos - FEpoch) & ~static_cast<int64_t>(FWinMask));
  const uint32_t delta = static_cast<uint32_t>(newEpoch - FEpoch);
  auto shift = [delta](uint32_t* aTable, size_t aCount) {
    for (size_t i = 0; i < aCount; ++i)
      aTable[i] = (aTable[i] & kRefMask) > delta ? aTable[i] - delta : kEmpty;
  };
  TMemory& m = *FMemory;
  shift(m.heads[0].entry, kHashSize * kHeadEntries);
  if (m.chains) shift(m.chains[0].entry, m.chainCount * 4);
  FEpoch = newEpoch;
  FRefBase = FBufferPos - FEpoch + 1;
}

bool TSvDfInputWindow::SearchChain(const THead& aHead, uint32_t aCurRef, uint32_t aCurTag,
                                   uint32_t aMinRef, int32_t aAmpleLength, TSvDfMatch& aMatch,
                                   int32_t aPrevLen) {
  const uint8_t* const buf = FBuf;
  const uint8_t* const c = buf + FCurrent;
  const int32_t left = static_cast<int32_t>(FLookAheadEnd - FCurrent);
  const int32_t maxLen = left < FMaxMatchLen ? left : FMaxMatchLen;
  const int32_t ample = aAmpleLength < maxLen ? aAmpleLength : maxLen;
  const int32_t prev = aPrevLen;
  if (prev >= maxLen) {
    aMatch.maLen = 0;
    return false;
  }
  int32_t best = prev == 0 ? kSvDfMinMatch - 1 : prev;
  int32_t chainCount = best >= ample ? FChainLen / 4 : FChainLen;
  uint32_t dist = 0;
  const TChain* const chains = FChains;
  const size_t winMask = FWinMask;
  // Candidate references map to buffer addresses by a fixed offset.
  const uint8_t* const base = buf - FRefBase;
  uint16_t tail = Load16(c + best - 1);

  // Compares one candidate; true when the search is over (a match of the ample length).
  // Most candidates fail the test of the tag and the two bytes at the current best length, so
  // that test is computed without branching on either part.
  auto consider = [&](uint32_t aEntry, uint32_t aCand) {
    const uint8_t* const p = base + aCand;
    const bool sameStart = (aEntry ^ aCurTag) <= kRefMask;
    if (!(sameStart & (Load16(p + best - 1) == tail))) return false;
    // Counted from the first byte, so that a match is always real, whatever the tables hold.
    const int32_t len = CommonLength(p, c, maxLen);
    if (len <= best) return false;
    best = len;
    dist = aCurRef - aCand;
    if (best >= ample) return true;
    tail = Load16(c + best - 1);
    return false;
  };

  // The first candidates come from the head (entry 0 is the current position itself), the
  // later ones through the chain links.
  uint32_t cand = 0;
  bool more = true;
  for (int k = 1; k < kHeadEntries; ++k) {
    const uint32_t entry = aHead.entry[k];
    cand = entry & kRefMask;
    if (cand < aMinRef || consider(entry, cand) || --chainCount == 0) {
      more = false;
      break;
    }
  }
  while (more) {
    const TChain& slot = chains[cand & winMask];
    for (int k = 0; k < 4; ++k) {
      const uint32_t entry = slot.entry[k];
      const uint32_t next = entry & kRefMask;
      // The walk ends at the window start (and at empty entries). The slot of the position
      // exactly a window back may hold the current position's predecessors, which are not
      // older than it; the walk ends there too.
      if (next >= cand || next < aMinRef || consider(entry, next) || --chainCount == 0) {
        more = false;
        break;
      }
      cand = next;
    }
  }

  if (best >= kSvDfMinMatch && prev < best) {
    aMatch.maLen = best;
    aMatch.maDist = dist;
    return true;
  }
  aMatch.maLen = 0;
  return false;
}

void TSvDfInputWindow::ReadBuffer(void* aBuffer, int32_t aCount, int64_t aOffset) {
  const int64_t saved = FStream->Position();
  const int64_t target = FStreamOrigin + aOffset;
  if (saved < 0 || FStream->Seek(target, TSeekOrigin::Beginning) != target)
    throw ESvInternalDeflateError("the source stream cannot seek [TSvDfInputWindow.ReadBuffer]");
  FStream->ReadBuffer(aBuffer, aCount);
  FStream->Seek(saved, TSeekOrigin::Beginning);
}
