// The encoder's view of its source (`TSvDfInputWindow`): one buffer with the last window of
// coded bytes and the look-ahead, the running checksum, the hash chains over every position and
// the search for the longest earlier match.
#pragma once

#include <cstdint>
#include <memory>

#include "deflate/SvDfBase.h"
#include "platform/Exceptions.h"
#include "platform/Stream.h"

// One search result: length (0: none), distance back, and the byte at the searched position.
struct TSvDfMatch {
  int32_t maLen = 0;
  uint32_t maDist = 0;
  uint8_t maLit = 0;
};

class TSvDfInputWindow {
 public:
  // Reads the first look-ahead from aStream's current position (input position 0).
  TSvDfInputWindow(TStream* aStream, int64_t aStreamSize, int32_t aWinSize, int32_t aChainLength,
                   bool aUseDeflate64, bool aUseCRC32);
  TSvDfInputWindow(const TSvDfInputWindow&) = delete;
  TSvDfInputWindow& operator=(const TSvDfInputWindow&) = delete;

  // Inserts the current position and looks for a match longer than aPrevMatch (a pending match
  // one position back, or none); true with aMatch filled when one is found.
  bool FindLongestMatch(int32_t aAmpleLength, TSvDfMatch& aMatch, const TSvDfMatch& aPrevMatch);

  // Moves one byte on; the position was inserted by the search.
  void AdvanceByOne() {
    ++FCurrent;
    if (FMustSlide && WindowStart() >= kSlidePoint) Slide();
    Progress(1);
  }
  // Moves aCount bytes on and inserts aHashCount (aCount or aCount - 1) of the positions passed.
  void Advance(int32_t aCount, int32_t aHashCount) {
    SvAssert(aCount <= static_cast<int32_t>(FLookAheadEnd - FCurrent),
             "TSvDfInputWindow.Advance: seem to be advancing into the unknown");
    SvAssert(aHashCount == aCount || aHashCount == aCount - 1,
             "TSvDfInputWindow.Advance: the parameters are plain wrong");
    const size_t first = FCurrent + (aHashCount < aCount ? 1 : 0);
    for (int32_t i = 0; i < aHashCount; ++i) Insert(first + i);
    FCurrent += aCount;
    if (FMustSlide && WindowStart() >= kSlidePoint) Slide();
    Progress(aCount);
  }
  // Bytes left in the look-ahead, at most 3; the match loop runs while it is 3.
  int32_t GetNextKeyLength() const {
    const size_t left = FLookAheadEnd - FCurrent;
    return left < 3 ? static_cast<int32_t>(left) : 3;
  }
  // The current byte, moving on without inserting or reporting; for the last one or two bytes.
  uint8_t GetNextChar() { return FBuffer[FCurrent++]; }

  // Input position of the current byte.
  int64_t Position() const { return FBufferPos + static_cast<int64_t>(FCurrent); }
  // Reads aCount bytes of the source at input position aOffset and puts the source back.
  void ReadBuffer(void* aBuffer, int32_t aCount, int64_t aOffset);
  // Final checksum: CRC-32 (inverted) or Adler-32.
  uint32_t Checksum() const { return FUseCRC32 ? ~FChecksum : FChecksum; }
  // Bytes read from the source so far.
  int64_t BytesRead() const { return FBytesRead; }

  int32_t ChainLen() const { return FChainLen; }
  void SetChainLen(int32_t aValue) { FChainLen = aValue; }
  const TSvProgressStep& OnProgress() const { return FOnProgress; }
  void SetOnProgress(TSvProgressStep aValue) { FOnProgress = std::move(aValue); }

 private:
  // The window may slide once its start is this far into the buffer; the buffer holds the
  // window, this much more look-ahead, and one longest match, so that every search while the
  // source lasts sees a full match length of look-ahead.
  static constexpr size_t kSlidePoint = 16384;
  static constexpr int kHashBits = 14;
  static constexpr uint32_t kHashSize = 1u << kHashBits;
  // Slack after the buffer: hashing reads two bytes past the data at its very end, and match
  // comparison loads whole words.
  static constexpr size_t kPadding = 16;
  static constexpr uint32_t kEmpty = 0;

  // Hash of the three bytes at p.
  static uint32_t HashAt(const uint8_t* p) {
    return ((static_cast<uint32_t>(p[0]) << 10) ^ (static_cast<uint32_t>(p[1]) << 5) ^ p[2]) &
           (kHashSize - 1);
  }
  // Positions in the tables are input positions relative to FEpoch, plus 1 (0 means empty).
  uint32_t Ref(size_t aOffset) const { return static_cast<uint32_t>(FRefBase + aOffset); }
  size_t OffsetOf(uint32_t aRef) const { return static_cast<size_t>(aRef - FRefBase); }
  void Insert(size_t aOffset) {
    const uint32_t h = HashAt(FBuffer.get() + aOffset);
    const uint32_t ref = Ref(aOffset);
    FHashChains[ref & FWinMask] = FHashHeads[h];
    FHashHeads[h] = ref;
  }
  // Buffer offset of the oldest byte a match may copy from.
  size_t WindowStart() const { return FCurrent > FWinSize ? FCurrent - FWinSize : 0; }
  void Progress(int32_t aCount) {
    if (!FOnProgress) return;
    FBytesUsed += aCount;
    if (FBytesUsed % 4096 == 0 && FStreamSize > 0) FOnProgress(SvDfPercent(FBytesUsed, FStreamSize));
  }
  void ReadMore();
  void Slide();
  void Rebase();

  std::unique_ptr<uint8_t[]> FBuffer;
  size_t FBufferSize;       // window + slide distance + longest match
  int64_t FBufferPos = 0;   // input position of FBuffer[0]
  size_t FCurrent = 0;      // offset of the next byte to code
  size_t FLookAheadEnd = 0; // offset of the end of the valid data
  int64_t FEpoch = 0;       // input position that table references count from
  int64_t FRefBase = 1;     // Ref(offset) = offset + FRefBase: FBufferPos - FEpoch + 1
  std::unique_ptr<uint32_t[]> FHashHeads;
  std::unique_ptr<uint32_t[]> FHashChains;
  uint32_t FWinMask;        // chain slots - 1: a position shares its slot with one a window back
  size_t FWinSize;
  int32_t FMaxMatchLen;
  int32_t FChainLen;
  bool FMustSlide = true;   // false once the source has delivered its last byte
  TStream* FStream;
  int64_t FStreamOrigin;    // source position of input position 0
  int64_t FStreamSize;
  int64_t FBytesRead = 0;
  int64_t FBytesUsed = 0;
  uint32_t FChecksum;
  bool FUseCRC32;
  TSvProgressStep FOnProgress;
};
