// The bit writer, the block token buffer with its estimates, and the code-length run coder.
#include "deflate/SvDfStrm.h"

#include "deflate/SvDfErrors.h"
#include "deflate/SvDfInW.h"
#include "platform/Exceptions.h"

// ---- TSvDfOutBitStream ----------------------------------------------------------------------

namespace {
// Room after the byte buffer for the 8-byte stores that run past its end before it is emptied.
constexpr size_t kStoreSlack = TSvDfOutBitStream::kBufferBytes - TSvDfOutBitStream::kBufferSize;
}  // namespace

TSvDfOutBitStream::TSvDfOutBitStream(TStream* aStream, uint8_t* aBuffer) : FStream(aStream) {
  SvAssert(aStream != nullptr,
           "TSvDfOutBitStream.Create: Cannot create a bit stream wrapping a nil stream");
  if (!aBuffer) {
    FOwnBuffer = std::make_unique<uint8_t[]>(kBufferBytes);
    aBuffer = FOwnBuffer.get();
  }
  FBuffer = aBuffer;
  FBufPos = FBuffer;
  // FBufEnd marks where emptying starts, not where the memory ends. A Flush at the last position
  // below it stores 8 bytes, 7 of them beyond FBufEnd, and these must land in the extra room of
  // kBufferBytes.
  FBufEnd = FBuffer + kBufferSize;
}

TSvDfOutBitStream::~TSvDfOutBitStream() {
  if (FFinished) return;
  try {
    // Finish writes to the destination and can throw. An exception leaving a destructor would end
    // the program, so it has to be caught here.
    Finish();
  } catch (...) {
    // The exception on its way out is the one that matters.
  }
}

void TSvDfOutBitStream::WriteBits(uint32_t aBits, int32_t aCount) {
  SvAssert(aCount >= 1 && aCount <= 16,
           "TSvDfOutBitStream.WriteBits: aCount should be from 1 to 16");
  // Put ORs the field in without masking it, so a stray high bit would corrupt the field that
  // follows.
  SvAssert((aBits >> aCount) == 0, "TSvDfOutBitStream.WriteBits: aBits has more than aCount bits");
  TCursor c = Open();
  c.Put(aBits, static_cast<uint32_t>(aCount));
  c.Flush();
  Close(c);
}

void TSvDfOutBitStream::AlignToByte() {
  TCursor c = Open();
  // Rounds the count up, 3 to 8 for example, while 0 stays 0. The padding is zero because the
  // accumulator holds no set bits above FCount. Flush then moves the padded byte out and leaves no
  // bits pending.
  c.FCount = (c.FCount + 7) & ~7u;
  c.Flush();
  Close(c);
}

void TSvDfOutBitStream::WriteBuffer(const void* aBuffer, int32_t aCount) {
  SvAssert(FBitsUsed % 8 == 0, "TSvDfOutBitStream.WriteBuffer: must be byte aligned");
  AlignToByte();  // moves the pending whole bytes into the buffer
  auto* p = static_cast<const uint8_t*>(aBuffer);
  size_t left = aCount > 0 ? static_cast<size_t>(aCount) : 0;
  while (left > 0) {
    // Never zero here: both this loop and Flush empty the buffer as soon as it is full, so every
    // pass makes progress.
    const size_t room = static_cast<size_t>(FBufEnd - FBufPos);
    const size_t piece = left < room ? left : room;
    std::memcpy(FBufPos, p, piece);
    FBufPos += piece;
    p += piece;
    left -= piece;
    if (FBufPos == FBufEnd) EmptyBuffer();
  }
  // Sends the last, partly filled piece. It also runs when aCount is zero or negative, so earlier
  // buffered bytes still go out.
  EmptyBuffer();
}

void TSvDfOutBitStream::Finish() {
  if (FBitsUsed > 0) AlignToByte();
  EmptyBuffer();
  FFinished = true;
}

uint8_t* TSvDfOutBitStream::EmptyFullBuffer(uint8_t* aPos) {
  uint8_t* const start = FBuffer;
  // The full part must be written before the copy below overwrites the start of the buffer. For
  // example, a Flush at offset 16380 that moves 7 bytes ends at 16387: 16384 bytes go out, 3 move
  // to the start, and writing resumes at offset 3.
  Emit(start, kBufferSize);
  const size_t rest = static_cast<size_t>(aPos - FBufEnd);
  std::memcpy(start, FBufEnd, kStoreSlack);  // the rest, and the pending word's tail
  return start + rest;
}

void TSvDfOutBitStream::EmptyBuffer() {
  Emit(FBuffer, static_cast<size_t>(FBufPos - FBuffer));
  FBufPos = FBuffer;
}

void TSvDfOutBitStream::Emit(const uint8_t* aData, size_t aCount) {
  if (aCount == 0) return;
  const int64_t accepted = FStream->Write(aData, static_cast<int64_t>(aCount));
  // A partial write counts as a failure too, and FBytesWritten grows only once the whole piece was
  // accepted.
  if (accepted != static_cast<int64_t>(aCount))
    throw ESvInternalDeflateError(
        "could not write to the output stream [TSvDfInBitStream.obsEmptyBuffer]");
  FBytesWritten += accepted;
}

// ---- TSvDfLZStream --------------------------------------------------------------------------

TSvDfLZStream::TSvDfLZStream(TSvDfInputWindow* aSlideWin, bool aUseDeflate64, uint32_t* aTokens)
    : FSlideWin(aSlideWin), FStartOfs(aSlideWin->Position()), FUseDeflate64(aUseDeflate64) {
  if (!aTokens) {
    FOwnTokens = std::make_unique<uint32_t[]>(kTokenCapacity);
    aTokens = FOwnTokens.get();
  }
  FTokens = aTokens;
  // FStoredSize is still 0 at this point, so Clear leaves the start position as taken from the
  // window.
  Clear();
}

void TSvDfLZStream::Clear() {
  FTokenCount = 0;
  FLitCount = 0;
  FDistCount = 0;
  // Must come before FStoredSize is reset: a block that starts at 1000 and covers 500 bytes makes
  // the next one start at 1500.
  FStartOfs += FStoredSize;
  FStoredSize = 0;
  FRawOffset = 0;
  FLitBuckets.fill(0);
  // The end-of-block symbol is counted in advance, as every block needs one. It has no token, so
  // Encode does not write it.
  FLitBuckets[kSvDfEndOfBlock] = 1;
  FDistBuckets.fill(0);
}

bool TSvDfLZStream::CompressesWell() const {
  // Blocks with at least as many matches as literals are not closed early by the estimate.
  if (FDistCount >= FLitCount) return false;
  uint64_t extraBits = 0;
  for (int d = 4; d < kSvDfDistSymbols64; ++d)
    extraBits += uint64_t{FDistBuckets[d]} * kSvDfDistExtra[d];
  // Rough size in bytes: 13 bits per match, 8 per literal, plus the distance extra bits. With 7192
  // literals, 1000 matches and 8000 extra bits this is 78536 / 8 = 9817, so the block closes early
  // only if it covers at least 19636 input bytes.
  const uint64_t estimate = (13 * uint64_t(FDistCount) + 8 * uint64_t(FLitCount) + extraBits) / 8;
  return estimate < FStoredSize / 2;
}

uint32_t TSvDfLZStream::StaticSize() const {
  // Each symbol costs its fixed code length plus its extra bits. One literal 65 and one match of
  // length 3 at distance 1 give 8 + 7 + 5, and with 7 for the end of block 27 bits.
  uint64_t bits = 0;
  for (int s = 0; s <= 143; ++s) bits += 8 * uint64_t{FLitBuckets[s]};
  for (int s = 144; s <= 255; ++s) bits += 9 * uint64_t{FLitBuckets[s]};
  bits += 7 * uint64_t{FLitBuckets[kSvDfEndOfBlock]};
  for (int s = 257; s <= 279; ++s)
    bits += (7 + kSvDfLengthExtra[s - kSvDfFirstLengthSymbol]) * uint64_t{FLitBuckets[s]};
  for (int s = 280; s <= 284; ++s)
    bits += (8 + kSvDfLengthExtra[s - kSvDfFirstLengthSymbol]) * uint64_t{FLitBuckets[s]};
  // Handled apart from the loop above because the table's 16 extra bits for symbol 285 hold only
  // for the 64 KiB variant.
  bits += (FUseDeflate64 ? 8 + kSvDfLength285Extra64 : 8) * uint64_t{FLitBuckets[285]};
  for (int d = 0; d < kSvDfDistSymbols64; ++d)
    bits += (5 + kSvDfDistExtra[d]) * uint64_t{FDistBuckets[d]};
  return static_cast<uint32_t>(bits);
}

void TSvDfLZStream::ReadStoredBuffer(void* aBuffer, int32_t aCount) {
  FSlideWin->ReadBuffer(aBuffer, aCount, FStartOfs + FRawOffset);
  // Successive calls walk through the block piece by piece; Clear sets the offset back to 0.
  FRawOffset += aCount;
}

void TSvDfLZStream::Encode(TSvDfOutBitStream& aBitStrm, const TSvDfDecodeHuffmanTree& aLitTree,
                           const TSvDfDecodeHuffmanTree& aDistTree, bool aUseDeflate64) const {
  if (aUseDeflate64) {
    EncodeDeflate64(aBitStrm, aLitTree, aDistTree);
    return;
  }
  const TSvDfTranslator& xlat = FTranslator;
  const uint32_t* const lit = aLitTree.Encodes();
  const uint32_t* const dst = aDistTree.Encodes();
  // The block's codes as bits and bit counts, with the extra bits of every length already
  // after its code; codes the block does not use stay empty.
  struct TCode {
    uint32_t bits = 0;
    uint32_t count = 0;
  };
  // Only the symbols the block counts occur in its tokens, and a small block uses few of them.
  TCode literals[256];
  for (int b = 0; b < 256; ++b)
    if (FLitBuckets[b] != 0) literals[b] = {SvDfEntryCode(lit[b]), SvDfEntryLength(lit[b])};
  TCode lengths[kSvDfMaxMatch + 1];  // by length; below kSvDfMinMatch empty
  for (int s = kSvDfFirstLengthSymbol; s <= kSvDfLastLengthSymbol; ++s) {
    if (FLitBuckets[s] == 0) continue;
    const uint32_t e = lit[s];
    // Symbol 285 is length 258 alone, without extra bits in Deflate; 284 ends just below it.
    const bool last = s == kSvDfLastLengthSymbol;
    // The base table holds 3 for symbol 285, which is right only for the 64 KiB variant, so length
    // 258 is set here. For the same reason the end of symbol 284 cannot be derived from the next
    // base.
    const int base = last ? kSvDfMaxMatch : kSvDfLengthBase[s - kSvDfFirstLengthSymbol];
    const int lastLen = last ? kSvDfMaxMatch
                        : s == kSvDfLastLengthSymbol - 1
                            ? kSvDfMaxMatch - 1
                            : kSvDfLengthBase[s + 1 - kSvDfFirstLengthSymbol] - 1;
    const uint32_t extra = last ? 0 : SvDfEntryExtra(e);
    // Symbol 265, for example, has base 11 and the next base is 13, so it fills lengths 11 and 12
    // with the extra values 0 and 1 placed just above the code.
    for (int len = base; len <= lastLen; ++len) {
      const uint32_t extraValue = static_cast<uint32_t>(len - base);
      lengths[len] = {SvDfEntryCode(e) | (extraValue << SvDfEntryLength(e)),
                      SvDfEntryLength(e) + extra};
    }
  }
  struct TDistCode {
    uint32_t code = 0;
    uint32_t codeLen = 0;
    uint32_t count = 0;  // code and extra bits
  };
  // Unlike lengths, distances are too many to tabulate with their extra bits, so the code length
  // is kept to place those bits per token.
  TDistCode distances[kSvDfDistSymbols];
  for (int d = 0; d < kSvDfDistSymbols; ++d)
    if (dst[d] != kSvDfUnusedEntry)
      distances[d] = {SvDfEntryCode(dst[d]), SvDfEntryLength(dst[d]),
                      SvDfEntryLength(dst[d]) + SvDfEntryExtra(dst[d])};

  // Literals and matches alternate without a pattern in most data, so a branch on the kind of
  // token would often go the wrong way. Both codings are computed for every token instead
  // (a literal reads as length 1, which is empty, at the distance of its byte value plus one)
  // and the right one is selected without a branch.
  TSvDfOutBitStream::TCursor out = aBitStrm.Open();
  const uint32_t* const end = FTokens + FTokenCount;
  for (const uint32_t* t = FTokens; t != end; ++t) {
    const uint32_t token = *t;
    const TCode literal = literals[token & 0xFF];
    const TCode length = lengths[(token >> 16) + 1];
    const uint32_t dist = (token & 0xFFFF) + 1;
    const int d = xlat.TranslateDistance(static_cast<int32_t>(dist));
    // Distances above 32768 map to symbols 30 and 31, which lie outside the distances array, so
    // this has to precede the lookup.
    SvAssert(d < kSvDfDistSymbols,
             "TSvDfLZStream.Encode: a Deflate64 distance symbol has been generated for Deflate");
    const TDistCode& distance = distances[d];
    const uint64_t matchBits =
        length.bits |
        (uint64_t{distance.code | ((dist - kSvDfDistBase[d]) << distance.codeLen)} << length.count);
    // All ones for a match and zero for a literal. The test is exact because literals are at most
    // 255 and matches at least 2 << 16.
    const uint64_t isMatch = 0 - static_cast<uint64_t>(token > 0xFFFF);
    const uint32_t isMatch32 = static_cast<uint32_t>(isMatch);
    out.Put((matchBits & isMatch) | (literal.bits & ~isMatch),
            ((length.count + distance.count) & isMatch32) | (literal.count & ~isMatch32));
    // One Flush per token is enough: at most 7 pending bits, 15 + 5 for the length and 15 + 13 for
    // the distance make 55, below the limit of 57.
    out.Flush();
  }
  // The cursor is a copy, so without this the stream would lose the new position and the pending
  // bits.
  aBitStrm.Close(out);
}

void TSvDfLZStream::EncodeDeflate64(TSvDfOutBitStream& aBitStrm,
                                    const TSvDfDecodeHuffmanTree& aLitTree,
                                    const TSvDfDecodeHuffmanTree& aDistTree) const {
  const TSvDfTranslator& xlat = FTranslator;
  const uint32_t* const lit = aLitTree.Encodes();
  const uint32_t* const dst = aDistTree.Encodes();
  TSvDfOutBitStream::TCursor out = aBitStrm.Open();
  const uint32_t* const end = FTokens + FTokenCount;
  for (const uint32_t* t = FTokens; t != end; ++t) {
    const uint32_t token = *t;
    if (token < 0x10000) {
      const uint32_t e = lit[token];
      out.Put(SvDfEntryCode(e), SvDfEntryLength(e));
    } else {
      const int32_t len = static_cast<int32_t>(token >> 16) + 1;
      const int32_t dist = static_cast<int32_t>(token & 0xFFFF) + 1;
      // Symbol 285 stores length - 3 in 16 extra bits.
      const int s = xlat.TranslateLength(len);
      const uint32_t e = lit[s];
      const uint32_t codeLen = SvDfEntryLength(e);
      const uint32_t base =
          s == kSvDfLastLengthSymbol ? kSvDfMinMatch : kSvDfLengthBase[s - kSvDfFirstLengthSymbol];
      out.Put(SvDfEntryCode(e) | (uint64_t(len - static_cast<int32_t>(base)) << codeLen),
              codeLen + SvDfEntryExtra(e));
      // Without this, 7 pending bits plus 31 and 29 could reach 67 and overflow the accumulator.
      out.Flush();  // a 31-bit length before a 29-bit distance
      const int d = xlat.TranslateDistance(dist);
      const uint32_t de = dst[d];
      const uint32_t distLen = SvDfEntryLength(de);
      out.Put(SvDfEntryCode(de) | (uint64_t(dist - kSvDfDistBase[d]) << distLen),
              distLen + SvDfEntryExtra(de));
    }
    out.Flush();
  }
  aBitStrm.Close(out);
}

// ---- TSvDfCodeLenStream ---------------------------------------------------------------------

void TSvDfCodeLenStream::Build(const int32_t* aCodeLens, int32_t aCount) {
  constexpr int kRepeatPrevious = 16;  // 3..6 copies of the previous length, 2 bits
  constexpr int kRepeatZero = 17;      // 3..10 zeros, 3 bits
  constexpr int kRepeatZeroLong = 18;  // 11..138 zeros, 7 bits
  FStrmEnd = 0;
  int32_t i = 0;
  while (i < aCount) {
    const int v = aCodeLens[i];
    int r = 1;
    while (i + r < aCount && aCodeLens[i + r] == v) ++r;
    // From here on i is past the run, and r counts the copies still to be emitted.
    i += r;
    if (r < 3) {
      while (r-- > 0) Emit(v);
      continue;
    }
    if (v == 0) {
      // For example, 150 zeros become symbol 18 with value 127 (138 zeros) and symbol 18 with
      // value 1 (12 zeros), while 140 zeros become one symbol 18 and two plain zeros.
      while (r > 0) {
        if (r < 3) {
          while (r-- > 0) Emit(0);
          break;
        }
        if (r <= 10) {
          EmitRepeat(kRepeatZero, r - 3);
          break;
        }
        const int m = r < 138 ? r : 138;
        EmitRepeat(kRepeatZeroLong, m - 11);
        r -= m;
      }
    } else {
      // Symbol 16 copies the length before it, so the first one is written out. Eight lengths of 5
      // become 5, then 16 with value 3 (six copies), then a plain 5.
      Emit(v);
      --r;
      while (r > 0) {
        if (r < 3) {
          while (r-- > 0) Emit(v);
          break;
        }
        const int m = r < 6 ? r : 6;
        EmitRepeat(kRepeatPrevious, m - 3);
        r -= m;
      }
    }
  }
}

void TSvDfCodeLenStream::Encode(TSvDfOutBitStream& aBitStrm,
                                const TSvDfDecodeHuffmanTree& aTree) const {
  for (int32_t i = 0; i < FStrmEnd; ++i) {
    const int symbol = FStream[i];
    const uint32_t e = aTree.Encode(symbol);
    // aTree needs a code for every symbol in the sequence, as WriteBits does not accept a length
    // of 0.
    aBitStrm.WriteBits(SvDfEntryCode(e), static_cast<int32_t>(SvDfEntryLength(e)));
    if (symbol >= 16) {
      const int repeatBits = symbol == 16 ? 2 : symbol == 17 ? 3 : 7;
      // The increment steps over the repeat value so that the loop does not read it as a symbol.
      // The widths fit the largest values Build stores: 3, 7 and 127.
      aBitStrm.WriteBits(FStream[++i], repeatBits);
    }
  }
}
