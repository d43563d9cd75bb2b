// The encoder's view of its source (`TSvDfInputWindow`): one buffer with the last window of
// coded bytes and the look-ahead, the running checksum, the hash chains over every position and
// the search for the longest earlier match.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "deflate/SvDfBase.h"
#include "deflate/SvDfXlat.h"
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
  // The window's memory: its buffer and the match finder's tables. An encoder context keeps one
  // from input to input, so that a new input costs neither an allocation nor a clearing of the
  // tables (see SvDfInW.cpp).
  class TMemory;

  // Reads the first look-ahead from aStream's current position (input position 0). The first
  // form works in memory of its own, the second in aMemory, which must outlive the window and
  // serve one window at a time.
  TSvDfInputWindow(TStream* aStream, int64_t aStreamSize, int32_t aWinSize, int32_t aChainLength,
                   bool aUseDeflate64, bool aUseCRC32);
  TSvDfInputWindow(TMemory& aMemory, TStream* aStream, int64_t aStreamSize, int32_t aWinSize,
                   int32_t aChainLength, bool aUseDeflate64, bool aUseCRC32);
  // As the second form, with aDictionary (at most one window of bytes) as the input that came
  // before: matches may copy from it, but it is neither coded, nor counted, nor in the checksum.
  TSvDfInputWindow(TMemory& aMemory, const uint8_t* aDictionary, size_t aDictionarySize,
                   TStream* aStream, int64_t aStreamSize, int32_t aWinSize, int32_t aChainLength,
                   bool aUseDeflate64, bool aUseCRC32);
  ~TSvDfInputWindow();
  TSvDfInputWindow(const TSvDfInputWindow&) = delete;
  TSvDfInputWindow& operator=(const TSvDfInputWindow&) = delete;

  // Inserts the current position and looks for a match longer than aPrevMatch (a pending match
  // one position back, or none); true with aMatch filled when one is found.
  [[gnu::always_inline]] bool FindLongestMatch(int32_t aAmpleLength, TSvDfMatch& aMatch, const TSvDfMatch& aPrevMatch) {
    const uint8_t* const c = FBuf + FCurrent;
    const uint32_t hash = FCurHash;
    // The next position's head is needed soon (by the next search or by the insertions after a
    // match); its address is known now.
    __builtin_prefetch(&FHeads[NextHash(hash, c)]);
    const uint32_t curRef = Ref(FCurrent);
    const uint32_t curTag = TagAt(c);
    const uint32_t minRef = Ref(WindowStart());
    THead& head = FHeads[hash];
    // The entries before the current position joins them: the first candidates of the walk.
    const THead older = head;
    const int candidates = HeadCandidates(older, minRef, curTag);
    const bool mayMatch = MayMatch(older, candidates, minRef, curTag);
    if (FKeepChains) SaveChain(FChains[curRef & FWinMask], older);
    PushEntry(head, curRef | curTag);
    aMatch.maLit = *c;
    FLastHadNoCandidate = !mayMatch;
    if (!mayMatch) {
      aMatch.maLen = 0;
      return false;
    }
    if (FChainLen <= kHeadEntries)
      return SearchHead(older, candidates, curRef, aAmpleLength, aMatch, aPrevMatch.maLen);
    return SearchChain(head, curRef, curTag, minRef, aAmpleLength, aMatch, aPrevMatch.maLen);
  }

  // Whether the last FindLongestMatch found no candidate at all: a hint that a literal run
  // may follow. A literal run that stops before a position that may match clears it.
  bool LastHadNoCandidate() const { return FLastHadNoCandidate; }

  // Codes a run of positions that have no match candidate at all, the usual case in data that
  // does not compress, exactly as the match loop would with no match pending: each position is
  // inserted, found to have no earlier position in the window starting with the same three
  // bytes, and passed on as a literal. The run stops before a position that may have a match,
  // before a move that would slide the buffer or report progress, when fewer than three bytes
  // are left, and after at most aMaxCount positions. aLiterals(bytes, count) receives the run's
  // bytes (still valid in the buffer) once at the end; returns the count.
  template <class TLiterals>
  int32_t TakeLiteralRun(int32_t aMaxCount, TLiterals&& aLiterals) {
    size_t limit = FLookAheadEnd >= FCurrent + 3 ? FLookAheadEnd - 2 - FCurrent : 0;
    if (limit > static_cast<size_t>(aMaxCount)) limit = static_cast<size_t>(aMaxCount);
    if (FMustSlide) {
      const size_t before = FSlideAt > FCurrent + 1 ? FSlideAt - FCurrent - 1 : 0;
      if (limit > before) limit = before;
    }
    if (FReportProgress) {
      const size_t beforeReport = static_cast<size_t>(4095 - FBytesUsed % 4096);
      if (limit > beforeReport) limit = beforeReport;
    }
    const uint8_t* const buf = FBuf;
    THead* const heads = FHeads;
    TChain* const chains = FChains;
    const size_t winMask = FWinMask;
    const size_t winSize = FWinSize;
    const bool keepChains = FKeepChains;
    const size_t start = FCurrent;
    const size_t end = start + limit;
    size_t cur = start;
    uint32_t ref = Ref(cur);
    uint32_t minRef = Ref(WindowStart());
    uint32_t hash = FCurHash;
    uint32_t aheadHash = HashAt(buf + cur + 2);
    while (cur < end) {
      const uint8_t* const c = buf + cur;
      __builtin_prefetch(&heads[aheadHash]);
      const uint32_t tag = TagAt(c);
      THead& head = heads[hash];
      if (MayMatch(head, HeadCandidates(head, minRef, tag), minRef, tag)) {
        // Nothing the caller does before its next search touches the tables this answer came
        // from, so a second run here would stop at once: send it to the search directly.
        FLastHadNoCandidate = false;
        break;
      }
      if (keepChains) SaveChain(chains[ref & winMask], head);
      PushEntry(head, ref | tag);
      hash = NextHash(hash, c);
      aheadHash = NextHash(aheadHash, c + 2);
      ++cur;
      ++ref;
      minRef += static_cast<uint32_t>(cur > winSize);  // the window start moves along
    }
    const int32_t count = static_cast<int32_t>(cur - start);
    if (count > 0) {
      FCurrent = cur;
      FCurHash = hash;
      if (FReportProgress) FBytesUsed += count;
      aLiterals(buf + start, count);
    }
    return count;
  }
  // Moves one byte on; the position was inserted by the search.
  void AdvanceByOne() {
    FCurHash = NextHash(FCurHash, FBuf + FCurrent);
    ++FCurrent;
    if (FCurrent >= FSlideAt) Slide();
    Progress(1);
  }
  // Moves aCount bytes on and inserts aHashCount (aCount or aCount - 1) of the positions passed.
  [[gnu::always_inline]] void Advance(int32_t aCount, int32_t aHashCount) {
    if (aCount > static_cast<int32_t>(FLookAheadEnd - FCurrent)) [[unlikely]]
      SvFail("TSvDfInputWindow.Advance: seem to be advancing into the unknown");
    if (aHashCount != aCount && aHashCount != aCount - 1) [[unlikely]]
      SvFail("TSvDfInputWindow.Advance: the parameters are plain wrong");
    // The insertions end with the hash of the position after the last one inserted, which is
    // the new current position.
    if (aHashCount < aCount) {
      FCurHash = NextHash(FCurHash, FBuf + FCurrent);
      FCurHash = InsertRange(FCurrent + 1, aHashCount, FCurHash);
    } else {
      FCurHash = InsertRange(FCurrent, aHashCount, FCurHash);
    }
    FCurrent += aCount;
    if (FCurrent >= FSlideAt) Slide();
    Progress(aCount);
  }
  // Bytes left in the look-ahead, at most 3; the match loop runs while it is 3.
  int32_t GetNextKeyLength() const {
    const size_t left = FLookAheadEnd - FCurrent;
    return left < 3 ? static_cast<int32_t>(left) : 3;
  }
  // The current byte, moving on without inserting or reporting; for the last one or two bytes.
  uint8_t GetNextChar() { return FBuf[FCurrent++]; }

  // Input position of the current byte.
  int64_t Position() const { return FBufferPos + static_cast<int64_t>(FCurrent); }
  // Reads aCount bytes of the source at input position aOffset and puts the source back.
  void ReadBuffer(void* aBuffer, int32_t aCount, int64_t aOffset);
  // Final checksum: CRC-32 (inverted) or Adler-32.
  uint32_t Checksum() const { return FUseCRC32 ? ~FChecksum : FChecksum; }
  // Bytes read from the source so far.
  int64_t BytesRead() const { return FBytesRead; }

  int32_t ChainLen() const { return FChainLen; }
  // A window created with a chain length of at most four keeps no chain slots, so its chain
  // length cannot grow beyond that.
  void SetChainLen(int32_t aValue) {
    if (!FKeepChains && aValue > kHeadEntries) [[unlikely]]
      SvFail("TSvDfInputWindow.ChainLen: this window keeps no chains");
    FChainLen = aValue;
  }
  const TSvProgressStep& OnProgress() const { return FOnProgress; }
  void SetOnProgress(TSvProgressStep aValue) {
    FOnProgress = std::move(aValue);
    FReportProgress = static_cast<bool>(FOnProgress);
  }

 private:
  // The window may slide once its start is this far into the buffer; the buffer holds the
  // window, this much more look-ahead, and one longest match, so that every search while the
  // source lasts sees a full match length of look-ahead.
  static constexpr size_t kSlidePoint = 16384;
  static constexpr int kHashBits = 14;
  static constexpr uint32_t kHashSize = 1u << kHashBits;
  // Slack after the buffer: hashing reads two bytes past the data at its very end, and match
  // comparison loads whole words.
  static constexpr size_t kPadding = 32;
  static constexpr uint32_t kEmpty = 0;

  // Hash of the three bytes at p.
  static uint32_t HashAt(const uint8_t* p) {
    return ((static_cast<uint32_t>(p[0]) << 10) ^ (static_cast<uint32_t>(p[1]) << 5) ^ p[2]) &
           (kHashSize - 1);
  }
  // A table entry is a reference to a position (its input position relative to FEpoch, plus 1,
  // so that 0 is empty) in the low kRefBits bits, and the position's tag above them.
  static constexpr uint32_t kRefBits = 20;
  static constexpr uint32_t kRefMask = (1u << kRefBits) - 1;
  // The tag: the high half of the first byte and the whole second byte (bits 4..15 of the
  // little-endian word at p). The hash holds the rest of the first three bytes, so along one chain
  // (one hash) equal tags mean equal first bytes, and a candidate is rejected without reading
  // the buffer.
  static uint32_t TagAt(const uint8_t* p) {
    uint32_t w;
    if constexpr (std::endian::native == std::endian::little)
      std::memcpy(&w, p, sizeof w);
    else
      w = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8);
    return (w << 16) & ~kRefMask;
  }
  // The hash of the position after one whose hash is aHash; p points at that earlier position.
  static uint32_t NextHash(uint32_t aHash, const uint8_t* p) {
    return ((aHash << 5) ^ p[3]) & (kHashSize - 1);
  }
  uint32_t Ref(size_t aOffset) const {
    return static_cast<uint32_t>(FRefBase + static_cast<int64_t>(aOffset));
  }
  size_t OffsetOf(uint32_t aRef) const {
    return static_cast<size_t>(static_cast<int64_t>(aRef) - FRefBase);
  }
  // The newest entries of one hash, newest first: the first steps of every chain walk without
  // following links. Entry k+1 is always the chain link of entry k.
  static constexpr int kHeadEntries = 4;
  struct alignas(16) THead {
    uint32_t entry[kHeadEntries];
  };
  static constexpr int kOldestInWindow = 16;
#if defined(__SSE2__)
  static __m128i LoadHead(const uint32_t* aEntries) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(aEntries));
  }
  // For four entries (newest first): a bit per entry inside the window that starts with the
  // same bytes (tag), and kOldestInWindow when the oldest one is inside the window, so that the
  // walk could go on past them. References stay below 2^20, so signed comparisons are exact.
  static int Candidates(__m128i aEntries, uint32_t aMinRef, uint32_t aTag) {
    const __m128i refMask = _mm_set1_epi32(static_cast<int>(kRefMask));
    const __m128i inWindow = _mm_cmpgt_epi32(_mm_and_si128(aEntries, refMask),
                                             _mm_set1_epi32(static_cast<int>(aMinRef) - 1));
    const __m128i same = _mm_cmpeq_epi32(_mm_andnot_si128(refMask, aEntries),
                                         _mm_set1_epi32(static_cast<int>(aTag)));
    return _mm_movemask_ps(_mm_castsi128_ps(_mm_and_si128(inWindow, same))) |
           ((_mm_movemask_ps(_mm_castsi128_ps(inWindow)) & 8) != 0 ? kOldestInWindow : 0);
  }
  static void PushEntry(THead& aHead, uint32_t aEntry) {
    const __m128i old = LoadHead(aHead.entry);
    _mm_store_si128(
        reinterpret_cast<__m128i*>(aHead.entry),
        _mm_or_si128(_mm_slli_si128(old, 4), _mm_cvtsi32_si128(static_cast<int>(aEntry))));
  }
  static void CopyEntries(uint32_t* aTo, const uint32_t* aFrom) {
    _mm_store_si128(reinterpret_cast<__m128i*>(aTo), LoadHead(aFrom));
  }
#else
  static int Candidates(const uint32_t* aEntries, uint32_t aMinRef, uint32_t aTag) {
    int result = 0;
    for (int k = 0; k < 4; ++k)
      if ((aEntries[k] & kRefMask) >= aMinRef && (aEntries[k] & ~kRefMask) == aTag)
        result |= 1 << k;
    if ((aEntries[3] & kRefMask) >= aMinRef) result |= kOldestInWindow;
    return result;
  }
  static void PushEntry(THead& aHead, uint32_t aEntry) {
    for (int k = kHeadEntries - 1; k > 0; --k) aHead.entry[k] = aHead.entry[k - 1];
    aHead.entry[0] = aEntry;
  }
  static void CopyEntries(uint32_t* aTo, const uint32_t* aFrom) {
    for (int k = 0; k < 4; ++k) aTo[k] = aFrom[k];
  }
#endif
  // Candidates() of a head's entries.
  static int HeadCandidates(const THead& aHead, uint32_t aMinRef, uint32_t aTag) {
#if defined(__SSE2__)
    return Candidates(LoadHead(aHead.entry), aMinRef, aTag);
#else
    return Candidates(aHead.entry, aMinRef, aTag);
#endif
  }
  // Whether a search over the head could find a match: a candidate in the head (aCandidates,
  // its HeadCandidates) or in the chain slot of its oldest entry starts with the same bytes, or
  // the walk could go on past both. Errs only towards "maybe".
  bool MayMatch(const THead& aHead, int aCandidates, uint32_t aMinRef, uint32_t aTag) const {
    const int head = aCandidates;
    if (head != kOldestInWindow) return head != 0;
    // Without chain slots the search ends with the head, which has no candidate.
    if (!FKeepChains) return false;
    const uint32_t* const older = FChains[aHead.entry[3] & FWinMask].entry;
#if defined(__SSE2__)
    return Candidates(LoadHead(older), aMinRef, aTag) != 0;
#else
    return Candidates(older, aMinRef, aTag) != 0;
#endif
  }
  // A position's chain slot: the four entries that were newest in its head before it (its
  // predecessors of the same hash, newest first), so that one read yields four candidates.
  struct alignas(16) TChain {
    uint32_t entry[4];
  };
  // Stores the predecessors of a position from its head before the position is pushed.
  static void SaveChain(TChain& aChain, const THead& aHead) {
    CopyEntries(aChain.entry, aHead.entry);
  }
  // InsertRange for a window without chain slots: a position only enters its head.
  uint32_t InsertHeads(size_t aOffset, int32_t aCount, uint32_t aHash) {
    const uint8_t* p = FBuf + aOffset;
    const uint8_t* const end = p + aCount;
    THead* const heads = FHeads;
    uint32_t ref = Ref(aOffset);
    uint32_t hash = aHash;
    for (; p < end; ++p, ++ref) {
      PushEntry(heads[hash], ref | TagAt(p));
      hash = NextHash(hash, p);
    }
    return hash;
  }
  // Inserts aCount positions from aOffset on, in order; aHash is the hash at aOffset. Returns the
  // hash of the position after the last one inserted.
  uint32_t InsertRange(size_t aOffset, int32_t aCount, uint32_t aHash) {
    const uint8_t* p = FBuf + aOffset;
    const uint8_t* const end = p + aCount;
    THead* const heads = FHeads;
    if (!FKeepChains) return InsertHeads(aOffset, aCount, aHash);
    TChain* const chains = FChains;
    const size_t winMask = FWinMask;
    uint32_t ref = Ref(aOffset);
    uint32_t hash = aHash;
    for (; p < end; ++p, ++ref) {
      THead& head = heads[hash];
      SaveChain(chains[ref & winMask], head);
      PushEntry(head, ref | TagAt(p));
      hash = NextHash(hash, p);
    }
    return hash;
  }
  static uint64_t Load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  // Number of equal leading bytes of two 8-byte words, given their XOR (8 when they are equal).
  static int32_t EqualBytes(uint64_t aXor) {
    if constexpr (std::endian::native == std::endian::little)
      return std::countr_zero(aXor) >> 3;
    else
      return std::countl_zero(aXor) >> 3;
  }
  // Number of equal leading bytes of a and b, at most aLimit. Reads up to 15 bytes past aLimit.
  static int32_t CommonLength(const uint8_t* a, const uint8_t* b, int32_t aLimit) {
    int32_t n = 0;
#if defined(__SSE2__)
    // Most matches in text are shorter than 16 bytes: one comparison settles them, so that the
    // branch after it mostly goes the same way.
    const __m128i equal =
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a)),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)));
    const unsigned differ = static_cast<unsigned>(_mm_movemask_epi8(equal)) ^ 0xFFFFu;
    if (differ != 0) {
      n = std::countr_zero(differ);
      return n < aLimit ? n : aLimit;
    }
    n = 16;
#endif
    while (n < aLimit) {
      const uint64_t x = Load64(a + n) ^ Load64(b + n);
      if (x != 0) {
        n += EqualBytes(x);
        return n < aLimit ? n : aLimit;
      }
      n += 8;
    }
    return aLimit;
  }
  // Buffer offset of the oldest byte a match may copy from.
  size_t WindowStart() const { return FCurrent > FWinSize ? FCurrent - FWinSize : 0; }
  void Progress(int32_t aCount) {
    if (!FReportProgress) return;
    FBytesUsed += aCount;
    if (FBytesUsed % 4096 == 0 && FStreamSize > 0)
      FOnProgress(SvDfPercent(FBytesUsed, FStreamSize));
  }
  // The search of FindLongestMatch when ChainLen is at most four, which the walk below would
  // spend on the head's entries from before the current position joined (aOlder): its first
  // three steps, and its fourth, which reads the chain slot of the third and finds the head's
  // oldest entry there unless that slot has been reused since. aCandidates (their
  // HeadCandidates) already tells which of them lie inside the window and start with the same
  // three bytes, so only those are compared, in the walk's order and with its rules: the first
  // match of the ample length ends the search, and only a longer match replaces one in hand.
  bool SearchHead(const THead& aOlder, int aCandidates, uint32_t aCurRef, int32_t aAmpleLength,
                  TSvDfMatch& aMatch, int32_t aPrevLen) {
    const uint8_t* const c = FBuf + FCurrent;
    const int32_t left = static_cast<int32_t>(FLookAheadEnd - FCurrent);
    const int32_t maxLen = left < FMaxMatchLen ? left : FMaxMatchLen;
    const int32_t ample = aAmpleLength < maxLen ? aAmpleLength : maxLen;
    aMatch.maLen = 0;
    if (aPrevLen >= maxLen) return false;
    int32_t best = aPrevLen == 0 ? kSvDfMinMatch - 1 : aPrevLen;
    const int32_t chainCount = best >= ample ? FChainLen / 4 : FChainLen;
    unsigned todo = static_cast<unsigned>(aCandidates) & ((1u << chainCount) - 1);
    // The third entry exactly one chain table back: its slot is the current position's, just
    // written, whose first link is not older, and the walk stops before a fourth step.
    if ((todo & 8) != 0 && aCurRef - (aOlder.entry[2] & kRefMask) == FWinMask + 1) todo &= 7;
    const uint8_t* const base = FBuf - FRefBase;
    uint32_t dist = 0;
    while (todo != 0) {
      const uint32_t cand = aOlder.entry[std::countr_zero(todo)] & kRefMask;
      todo &= todo - 1;
      const int32_t len = CommonLength(base + cand, c, maxLen);
      if (len > best) {
        best = len;
        dist = aCurRef - cand;
        if (best >= ample) break;
      }
    }
    if (dist == 0) return false;
    aMatch.maLen = best;
    aMatch.maDist = dist;
    return true;
  }
  // The chain walk of FindLongestMatch over a head that already holds the current position;
  // aCurTag is the current position's tag.
  bool SearchChain(const THead& aHead, uint32_t aCurRef, uint32_t aCurTag, uint32_t aMinRef,
                   int32_t aAmpleLength, TSvDfMatch& aMatch, int32_t aPrevLen);
  void Setup(const uint8_t* aDictionary, size_t aDictionarySize);
  void ReadMore();
  void Slide();
  void Rebase();

  std::unique_ptr<TMemory> FOwnMemory;  // the first constructor's
  TMemory* FMemory;
  uint8_t* FBuf;             // the buffer, in FMemory
  size_t FBufferSize;        // window + slide distance + longest match
  int64_t FBufferPos = 0;    // input position of FBuf[0]
  size_t FCurrent = 0;       // offset of the next byte to code
  size_t FLookAheadEnd = 0;  // offset of the end of the valid data
  int64_t FEpoch = 0;        // input position that table references count from
  int64_t FRefBase = 1;      // Ref(offset) = offset + FRefBase: FBufferPos - FEpoch + 1
  THead* FHeads;  // in FMemory
  // Chain slots by position (input position modulo the window size), in FMemory; null when the
  // window keeps none.
  TChain* FChains = nullptr;
  // Whether positions get chain slots: only a walk of more than the head's entries reads them.
  bool FKeepChains;
  size_t FWinMask;  // chain slots - 1: a position shares its slot with one a window back
  size_t FWinSize;
  int32_t FMaxMatchLen;
  int32_t FChainLen;
  bool FMustSlide = true;  // false once the source has delivered its last byte
  size_t FSlideAt;         // the current position at which the buffer slides (none: SIZE_MAX)
  bool FReportProgress = false;
  bool FLastHadNoCandidate = true;
  uint32_t FCurHash = 0;  // hash of the current position
  TStream* FStream;
  int64_t FStreamOrigin;  // source position of input position 0
  int64_t FStreamSize;
  int64_t FBytesRead = 0;
  int64_t FBytesUsed = 0;
  uint32_t FChecksum;
  bool FUseCRC32;
  TSvProgressStep FOnProgress;
};

class TSvDfInputWindow::TMemory {
 public:
  TMemory() = default;
  TMemory(const TMemory&) = delete;
  TMemory& operator=(const TMemory&) = delete;

 private:
  friend class TSvDfInputWindow;
  std::unique_ptr<uint8_t[]> buffer;
  size_t bufferSize = 0;  // bytes usable, without the padding
  std::unique_ptr<THead[]> heads;
  std::unique_ptr<TChain[]> chains;
  size_t chainCount = 0;
  // Every entry in the tables refers to a position below this reference.
  int64_t nextRef = 1;
};
