// The Deflate driver: the stored-only path, the match loop with lazy evaluation, and the block
// writers with the per-block choice of the cheapest of stored, fixed-code and dynamic blocks.
//
// Lazy evaluation: a match found at one position is held back (pending) and the next position
// is searched too; if that finds a strictly longer match, the pending one shrinks to a literal
// and the new match becomes pending, otherwise the pending match is emitted. Matches of at
// least MaxLazyLength are emitted at once. A 3-byte match more than 4096 bytes back is not
// worth its distance code and counts as none.
#include "deflate/SvDfEnc.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>

#include "deflate/SvDfCtx.h"
#include "deflate/SvDfErrors.h"
#include "deflate/SvDfHufD.h"
#include "deflate/SvDfInW.h"
#include "deflate/SvDfPkMg.h"
#include "deflate/SvDfStrm.h"
#include "deflate/SvDfXlat.h"
#include "platform/Crc32.h"
#include "platform/Exceptions.h"

namespace {

// Block header fields (BFINAL is the lowest bit, BTYPE the next two).
constexpr uint32_t kFinalBit = 1;
constexpr uint32_t kStoredType = 0 << 1;
constexpr uint32_t kFixedType = 1 << 1;
constexpr uint32_t kDynamicType = 2 << 1;
constexpr int kBlockHeaderBits = 3;
constexpr int kDynamicCountsBits = 14;  // HLIT (5), HDIST (5), HCLEN (4)
constexpr int kCodeLenLengthBits = 3;
constexpr int kStoredHeaderBytes = 4;  // LEN, NLEN
constexpr uint32_t kMaxStoredChunk = 65535;
constexpr int kMinCodeLenCodes = 4;
// Order in which the code-length code lengths are written.
constexpr int kCodeLenOrder[kSvDfCodeLenSymbols] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                    11, 4,  12, 3, 13, 2, 14, 1, 15};
// A 3-byte match further back than this is coded as literals.
constexpr uint32_t kTooFarForMinMatch = 4096;
// With the "n" preset the search limits double once when the first 1024 bytes of a block hold
// no zero byte (a sign of text, which rewards a deeper search).
constexpr uint32_t kTuneCheckSize = 1024;
constexpr char kNormalPreset = 'n';

void WriteEndOfBlock(TSvDfOutBitStream& aBits, const TSvDfDecodeHuffmanTree& aLitTree) {
  const uint32_t e = aLitTree.Encode(kSvDfEndOfBlock);
  aBits.WriteBits(SvDfEntryCode(e), static_cast<int32_t>(SvDfEntryLength(e)));
}

void WriteStaticBlock(bool aFinal, bool aDeflate64, const TSvDfLZStream& aLz,
                      TSvDfOutBitStream& aBits) {
  aBits.WriteBits(kFixedType | (aFinal ? kFinalBit : 0), kBlockHeaderBits);
  aLz.Encode(aBits, StaticLitTree(), StaticDistTree(), aDeflate64);
  WriteEndOfBlock(aBits, StaticLitTree());
}

// The dynamic codes of one block: lengths, their run-length coding and the header counts.
struct TDynamicCodes {
  int32_t lens[kSvDfLitLenSymbols + kSvDfDistSymbols64] = {};
  int32_t nLit = 0;
  int32_t nDist = 0;
  TSvDfCodeLenStream codeLens;
  int32_t clLens[kSvDfCodeLenSymbols] = {};
  int32_t nCL = 0;

  explicit TDynamicCodes(const TSvDfLZStream& aLz) {
    GenerateCodeLengths(kSvDfMaxCodeLength, aLz.LitBuckets().data(), kSvDfLitLenSymbols, lens, 0);
    nLit = kSvDfLitLenSymbols;
    while (lens[nLit - 1] == 0) --nLit;  // symbol 256 always has a code
    GenerateCodeLengths(kSvDfMaxCodeLength, aLz.DistBuckets().data(), kSvDfDistSymbols64, lens,
                        nLit);
    nDist = kSvDfDistSymbols64;
    while (nDist > 1 && lens[nLit + nDist - 1] == 0) --nDist;
    codeLens.Build(lens, nLit + nDist);
    GenerateCodeLengths(kSvDfMaxCodeLenCodeLength, codeLens.Buckets().data(), kSvDfCodeLenSymbols,
                        clLens, 0);
    nCL = kSvDfCodeLenSymbols;
    while (nCL > kMinCodeLenCodes && clLens[kCodeLenOrder[nCL - 1]] == 0) --nCL;
  }
};

// Size of the dynamic block in bits, without its 3 header bits.
uint64_t CalcDynamicBitCount(const TDynamicCodes& aCodes, const TSvDfLZStream& aLz,
                             bool aDeflate64) {
  const TSvDfCodeLenBuckets& c = aCodes.codeLens.Buckets();
  const TSvDfLitBuckets& l = aLz.LitBuckets();
  const TSvDfDistBuckets& d = aLz.DistBuckets();
  const int32_t* lens = aCodes.lens;
  const int32_t* cl = aCodes.clLens;
  uint64_t bits = kDynamicCountsBits + uint64_t(kCodeLenLengthBits) * aCodes.nCL;
  bits += uint64_t{c[16]} * (cl[16] + 2) + uint64_t{c[17]} * (cl[17] + 3) +
          uint64_t{c[18]} * (cl[18] + 7);
  for (int pos = 3; pos < aCodes.nCL; ++pos) {
    const int s = kCodeLenOrder[pos];
    SvAssert(s <= 15, "CalcDynamicBitCount: the index array of codelengths is corrupted");
    bits += uint64_t{c[s]} * cl[s];
  }
  for (int s = 0; s <= kSvDfEndOfBlock; ++s) bits += uint64_t{l[s]} * lens[s];
  const int lastWithExtra = aCodes.nLit - 1 < 284 ? aCodes.nLit - 1 : 284;
  for (int s = kSvDfFirstLengthSymbol; s <= lastWithExtra; ++s)
    bits += uint64_t{l[s]} * (lens[s] + kSvDfLengthExtra[s - kSvDfFirstLengthSymbol]);
  if (aCodes.nLit == kSvDfLitLenSymbols) {
    bits += uint64_t{l[285]} * lens[285];
    if (aDeflate64) bits += uint64_t{l[285]} * kSvDfLength285Extra64;
  }
  for (int k = 0; k < aCodes.nDist; ++k)
    bits += uint64_t{d[k]} * (lens[aCodes.nLit + k] + kSvDfDistExtra[k]);
  return bits;
}

void WriteDynamicCodesAndTokens(bool aFinal, bool aDeflate64, const TDynamicCodes& aCodes,
                                const TSvDfLZStream& aLz, TSvDfOutBitStream& aBits,
                                TSvDeflateContext& aContext) {
  TSvDfDecodeHuffmanTree& clTree = aContext.CodeLengthTree();
  clTree.Build(aCodes.clLens, 0, kSvDfCodeLenSymbols, nullptr, kSvDfNoExtraBits);
  TSvDfDecodeHuffmanTree& litTree = aContext.LiteralTree();
  litTree.Build(aCodes.lens, 0, aCodes.nLit, kSvDfLengthExtra, kSvDfFirstLengthSymbol);
  TSvDfDecodeHuffmanTree& distTree = aContext.DistanceTree(aDeflate64);
  distTree.Build(aCodes.lens, aCodes.nLit, aCodes.nDist, kSvDfDistExtra, 0);

  aBits.WriteBits(kDynamicType | (aFinal ? kFinalBit : 0), kBlockHeaderBits);
  aBits.WriteBits(
      static_cast<uint32_t>((aCodes.nLit - kSvDfFirstLengthSymbol) + (aCodes.nDist - 1) * 32 +
                            (aCodes.nCL - kMinCodeLenCodes) * 1024),
      kDynamicCountsBits);
  for (int pos = 0; pos < aCodes.nCL; ++pos)
    aBits.WriteBits(static_cast<uint32_t>(aCodes.clLens[kCodeLenOrder[pos]]), kCodeLenLengthBits);
  aCodes.codeLens.Encode(aBits, clTree);
  aLz.Encode(aBits, litTree, distTree, aDeflate64);
  WriteEndOfBlock(aBits, litTree);
}

// Writes the block as the cheapest of the types allowed in aAllowed; ties go to dynamic, then
// fixed, then stored. With dfoDynamicOnly in aAllowed a block with input is dynamic whatever it
// costs, and an empty one fixed (3 header bits and the end-of-block code, the least an empty
// block can be).
void WriteBlock(bool aFinal, bool aDeflate64, int32_t aAllowed, TSvDfLZStream& aLz,
                TSvDfOutBitStream& aBits, TSvDeflateContext& aContext) {
  uint8_t* const storedBuffer = aContext.StoredBuffer();
  if (aAllowed & dfoDynamicOnly) aAllowed = aLz.StoredSize() > 0 ? dfoDynamic : dfoStatic;
  if (aAllowed == dfoStatic) {
    WriteStaticBlock(aFinal, aDeflate64, aLz, aBits);
    return;
  }
  if (aAllowed == dfoStored) {
    WriteStoredBlocks(aFinal, aLz, aBits, aLz.StoredSize(), storedBuffer);
    return;
  }
  std::optional<TDynamicCodes> codes;
  int32_t choice = 0;
  uint64_t best = 0;
  if (aAllowed & dfoDynamic) {
    codes.emplace(aLz);
    choice = dfoDynamic;
    if (aAllowed != dfoDynamic) best = CalcDynamicBitCount(*codes, aLz, aDeflate64);
  }
  if (aAllowed & dfoStatic) {
    const uint64_t stat = aLz.StaticSize();
    if (choice == 0 || stat < best) choice = dfoStatic, best = stat;
  }
  if (aAllowed & dfoStored) {
    const uint64_t stored = (uint64_t{aLz.StoredSize()} + kStoredHeaderBytes) * 8;
    if (stored < best) choice = dfoStored;
  }
  switch (choice) {
    case dfoDynamic:
      WriteDynamicCodesAndTokens(aFinal, aDeflate64, *codes, aLz, aBits, aContext);
      break;
    case dfoStatic: WriteStaticBlock(aFinal, aDeflate64, aLz, aBits); break;
    default: WriteStoredBlocks(aFinal, aLz, aBits, aLz.StoredSize(), storedBuffer); break;
  }
}

using TCallResult = TSvDfPieceResult;

// The match loop over aSource as aPiece (a whole stream by default). aAllowed: the block-type
// bits of the options, with dfoDynamicOnly when it is set.
TCallResult DeflateStaticDynamic(int32_t aAllowed, TStream* aSource, TSvDeflateHelper& aHelper,
                                 TStream* aDest, TSvDeflateContext& aContext,
                                 const TSvDfPiece& aPiece) {
  const bool deflate64 = (aHelper.Options() & dfoDeflate64) != 0;
  TSvDfInputWindow window(aContext.WindowMemory(), aPiece.dictionary, aPiece.dictionarySize,
                          aSource, aHelper.StreamSize(), aHelper.WindowSize(),
                          aHelper.ChainLength(), deflate64, (aHelper.Options() & dfoAdler32) == 0);
  window.SetOnProgress(aHelper.OnProgressStep());
  TSvDfOutBitStream bits(aDest, aContext.BitBuffer());
  TSvDfLZStream lz(&window, deflate64, aContext.Tokens());

  int32_t ample = aHelper.AmpleLength();
  int32_t maxLazy = aHelper.MaxLazyLength();
  TSvDfMatch pending;
  TSvDfMatch match;
  bool full = false;
  bool first = aPiece.tune;
  while (window.GetNextKeyLength() == kSvDfMinMatch) {
    if (first && lz.StoredSize() == kTuneCheckSize) {
      const bool doubled = aHelper.PKZipOption() == kNormalPreset && lz.LitBuckets()[0] == 0;
      if (doubled) {
        SvDfDoubleSearchLimits(aHelper);
        window.SetChainLen(aHelper.ChainLength());
        ample = aHelper.AmpleLength();
        maxLazy = aHelper.MaxLazyLength();
      }
      first = false;
      if (aPiece.decision) {
        *aPiece.decision = doubled ? sdDoubled : sdKept;
        if (aPiece.untilDecided) return TCallResult{};
      }
    }
    if (full) {
      WriteBlock(false, deflate64, aAllowed, lz, bits, aContext);
      lz.Clear();
      full = false;
    }
    if (pending.maLen == 0 && window.LastHadNoCandidate()) {
      // Positions without any candidate become literals in one go; the run ends before the
      // points where the steps above could act.
      int32_t budget = lz.TokensBeforeCheck();
      if (first && lz.StoredSize() < kTuneCheckSize)
        budget = std::min<int32_t>(budget, static_cast<int32_t>(kTuneCheckSize - lz.StoredSize()));
      const int32_t run = window.TakeLiteralRun(budget, [&](const uint8_t* aBytes, int32_t aCount) {
        full = lz.AddLiterals(aBytes, aCount);
      });
      if (run > 0) continue;
    }
    bool found = window.FindLongestMatch(ample, match, pending);
    if (found && match.maLen == kSvDfMinMatch && match.maDist > kTooFarForMinMatch) found = false;
    if (found) {
      if (pending.maLen > 0) full = lz.AddLiteral(pending.maLit);
      pending = match;
      window.AdvanceByOne();
      if (pending.maLen >= maxLazy) {
        full = lz.AddLenDist(pending.maLen, static_cast<int32_t>(pending.maDist));
        window.Advance(pending.maLen - 1, pending.maLen - 1);
        pending.maLen = 0;
      }
    } else {
      if (pending.maLen > 0) {
        // The pending match started one byte back; the current position is already inserted.
        full = lz.AddLenDist(pending.maLen, static_cast<int32_t>(pending.maDist));
        window.Advance(pending.maLen - 1, pending.maLen - 2);
      } else {
        full = lz.AddLiteral(match.maLit);
        window.AdvanceByOne();
      }
      pending.maLen = 0;
    }
  }

  // One or two bytes may be left: the rest of a pending 3-byte match, or literals.
  if (window.GetNextKeyLength() > 0) {
    if (pending.maLen > 0) {
      SvAssert(pending.maLen == kSvDfMinMatch,
               "DeflateStaticDynamic: previous match should be length 3");
      lz.AddLenDist(pending.maLen, static_cast<int32_t>(pending.maDist));
    } else {
      while (window.GetNextKeyLength() > 0) lz.AddLiteral(window.GetNextChar());
    }
  }
  WriteBlock(aPiece.last, deflate64, aAllowed, lz, bits, aContext);
  if (!aPiece.last && !bits.AtByteBoundary()) {
    // An empty stored block brings the stream to a byte boundary without ending it.
    WriteStoredBlocks(false, lz, bits, 0, aContext.StoredBuffer());
  }
  bits.Finish();
  return TCallResult{window.Checksum(), window.BytesRead(), bits.BytesWritten()};
}

// Writes an empty final stored block straight to the destination.
void WriteEmptyFinalStoredBlock(TStream* aDest, TCallResult& aResult) {
  const uint8_t block[] = {kStoredType | kFinalBit, 0x00, 0x00, 0xFF, 0xFF};
  aDest->WriteBuffer(block, sizeof block);
  aResult.bytesWritten += sizeof block;
}

// Stored blocks only, straight from the source to the destination.
TCallResult StoreStream(TStream* aSource, TStream* aDest, const TSvDeflateHelper& aHelper) {
  const bool crc = (aHelper.Options() & dfoAdler32) == 0;
  TCallResult result;
  uint32_t sum = crc ? 0xFFFFFFFFu : 1u;
  int64_t remaining = aHelper.StreamSize();
  if (remaining <= 0) {
    const int64_t here = aSource->Position();
    const int64_t end = aSource->Seek(0, TSeekOrigin::End);
    aSource->Seek(here, TSeekOrigin::Beginning);
    // A source that cannot tell its size is read to its end.
    remaining = here >= 0 && end >= here ? end - here : std::numeric_limits<int64_t>::max();
  }
  const TSvProgressStep& progress = aHelper.OnProgressStep();
  constexpr size_t kHeader = 1 + kStoredHeaderBytes;
  auto buffer = std::make_unique<uint8_t[]>(kHeader + kMaxStoredChunk);
  int64_t total = 0;
  // A Deflate stream needs a final block even when the input is empty; a source that ends
  // before the expected size ends the stream with an empty final block as well.
  if (remaining == 0) WriteEmptyFinalStoredBlock(aDest, result);
  while (remaining > 0) {
    const int64_t want = remaining < kMaxStoredChunk ? remaining : kMaxStoredChunk;
    const int64_t n = aSource->Read(buffer.get() + kHeader, want);
    if (n <= 0) {
      WriteEmptyFinalStoredBlock(aDest, result);
      break;
    }
    if (progress) {
      total += n;
      if (aHelper.StreamSize() > 0) progress(SvDfPercent(total, aHelper.StreamSize()));
    }
    sum = crc ? UpdateCrc32Register(sum, buffer.get() + kHeader, static_cast<size_t>(n))
              : UpdateAdler32(sum, buffer.get() + kHeader, static_cast<size_t>(n));
    const uint32_t len = static_cast<uint32_t>(n);
    const uint32_t nlen = ~len & 0xFFFF;
    buffer[0] = static_cast<uint8_t>(kStoredType | (n == remaining ? kFinalBit : 0));
    buffer[1] = static_cast<uint8_t>(len);
    buffer[2] = static_cast<uint8_t>(len >> 8);
    buffer[3] = static_cast<uint8_t>(nlen);
    buffer[4] = static_cast<uint8_t>(nlen >> 8);
    aDest->WriteBuffer(buffer.get(), static_cast<int64_t>(kHeader) + n);
    result.bytesRead += n;
    result.bytesWritten += static_cast<int64_t>(kHeader) + n;
    remaining -= n;
  }
  result.checksum = crc ? ~sum : sum;
  return result;
}

// The log a helper may name; this build has nothing to log but says so in the file.
std::unique_ptr<TFileStream> OpenLog(const std::u16string& aFileName) {
  auto log = std::make_unique<TFileStream>(aFileName, fmCreate);
  static constexpr char kText[] =
      "DEFLATING STREAM...\nNeed to recompile the app with UseLogging turned on\n";
  log->WriteBuffer(kText, sizeof kText - 1);
  return log;
}

}  // namespace

// An empty block becomes one empty stored block, so that a final block always exists.
void WriteStoredBlocks(bool aFinal, TSvDfLZStream& aLz, TSvDfOutBitStream& aBits, uint32_t aCount,
                       uint8_t* aBuffer) {
  do {
    const uint32_t chunk = aCount < kMaxStoredChunk ? aCount : kMaxStoredChunk;
    aCount -= chunk;
    aBits.WriteBits(kStoredType | (aFinal && aCount == 0 ? kFinalBit : 0), kBlockHeaderBits);
    aBits.AlignToByte();
    const uint32_t nlen = ~chunk & 0xFFFF;
    const uint8_t header[kStoredHeaderBytes] = {
        static_cast<uint8_t>(chunk), static_cast<uint8_t>(chunk >> 8), static_cast<uint8_t>(nlen),
        static_cast<uint8_t>(nlen >> 8)};
    aBits.WriteBuffer(header, kStoredHeaderBytes);
    if (chunk > 0) {
      aLz.ReadStoredBuffer(aBuffer, static_cast<int32_t>(chunk));
      aBits.WriteBuffer(aBuffer, static_cast<int32_t>(chunk));
    }
  } while (aCount > 0);
}

void SvDfPrepareHelper(TSvDeflateHelper& aHelper, TStream* aSource) {
  if (!aHelper.OnProgressStep())
    aHelper.SetStreamSize(0);
  else if (aHelper.StreamSize() == -1)
    aHelper.SetStreamSize(aSource->Size());
  if ((aHelper.Options() & dfoLazyMatching) == 0) aHelper.SetMaxLazyLength(0);
  constexpr int32_t kUnlimited = std::numeric_limits<int32_t>::max();
  if (aHelper.AmpleLength() == -1) aHelper.SetAmpleLength(kUnlimited);
  if (aHelper.MaxLazyLength() == -1) aHelper.SetMaxLazyLength(kUnlimited);
  if (aHelper.ChainLength() == -1) aHelper.SetChainLength(kUnlimited);
  const int32_t maxWindow =
      (aHelper.Options() & dfoDeflate64) ? kSvDfDeflate64WindowSize : kSvDfDefaultWindowSize;
  SvAssert(aHelper.WindowSize() >= 1 && aHelper.WindowSize() <= maxWindow,
           "Deflate: aHelper.WindowSize is out of range for the format");
}

TSvDfPieceResult DeflatePiece(TStream* aSource, TStream* aDest, TSvDeflateHelper& aHelper,
                              const TSvDfPiece& aPiece, TSvDeflateContext& aContext) {
  const int32_t allowed = aHelper.Options() & (dfoBlockTypes | dfoDynamicOnly);
  SvAssert((allowed & (dfoStatic | dfoDynamic | dfoDynamicOnly)) != 0,
           "DeflatePiece: the pieces of a stream need fixed or dynamic blocks");
  try {
    return DeflateStaticDynamic(allowed, aSource, aHelper, aDest, aContext, aPiece);
  } catch (const ESvInternalDeflateError& e) {
    throw ESvDeflateError(e.Message());
  }
}

void SvDfDoubleSearchLimits(TSvDeflateHelper& aHelper) {
  aHelper.SetAmpleLength(2 * aHelper.AmpleLength());
  aHelper.SetMaxLazyLength(2 * aHelper.MaxLazyLength());
  aHelper.SetChainLength(2 * aHelper.ChainLength());
}

TSvDfDoubling SvDfDecideDoubling(TStream* aSource, const TSvDeflateHelper& aHelper,
                                 TSvDeflateContext& aContext) {
  // Only the "n" preset doubles; the others decide nothing.
  if (aHelper.PKZipOption() != kNormalPreset) return sdKept;
  TSvDeflateHelper helper;
  helper.Assign(aHelper);
  TSvDfDoubling decision = sdUndecided;
  TSvDfPiece piece;
  piece.decision = &decision;
  piece.untilDecided = true;
  // The blocks written before a late decision are not wanted.
  TMemoryStream discarded;
  DeflatePiece(aSource, &discarded, helper, piece, aContext);
  return decision;
}

uint32_t Deflate(TStream* aSource, TStream* aDest, TSvDeflateHelper* aHelper) {
  TSvDeflateContext context;
  return Deflate(aSource, aDest, aHelper, context);
}

uint32_t Deflate(TStream* aSource, TStream* aDest, TSvDeflateHelper* aHelper,
                 TSvDeflateContext& aContext) {
  SvAssert(aSource != nullptr, "Deflate: aSource stream cannot be nil");
  SvAssert(aDest != nullptr, "Deflate: aDest stream cannot be nil");
  SvAssert(aHelper == nullptr || (aHelper->Options() & dfoBlockTypes) != 0,
           "Deflate: aHelper.Options must enable some kind of archiving");

  // Everything below works on a private copy, so the caller's settings never change.
  TSvDeflateHelper helper;
  if (aHelper) helper.Assign(*aHelper);
  SvDfPrepareHelper(helper, aSource);

  std::unique_ptr<TFileStream> log;
  if (!helper.LogFile().empty()) log = OpenLog(helper.LogFile());

  TCallResult result;
  try {
    const int32_t allowed = helper.Options() & (dfoBlockTypes | dfoDynamicOnly);
    if (allowed == dfoStored)
      result = StoreStream(aSource, aDest, helper);
    else
      result = DeflateStaticDynamic(allowed, aSource, helper, aDest, aContext, TSvDfPiece{});
  } catch (const ESvInternalDeflateError& e) {
    throw ESvDeflateError(e.Message());
  }
  if (aHelper) {
    aHelper->SetNormalSize(result.bytesRead);
    aHelper->SetCompressedSize(result.bytesWritten);
  }
  return result.checksum;
}
