// The encoder's three working streams: `TSvDfOutBitStream` (bit fields to bytes on the
// destination), `TSvDfLZStream` (one block's literals and matches, their symbol counts and the
// block-full rule) and `TSvDfCodeLenStream` (the run-length coded code lengths of a dynamic
// block).
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>

#include "deflate/SvDfHufD.h"
#include "deflate/SvDfXlat.h"
#include "platform/Stream.h"

class TSvDfInputWindow;

// The bit writer stores its accumulator as a little-endian word.
static_assert(std::endian::native == std::endian::little,
              "the bit writer assumes a little-endian host");

// Bits are written least significant first, filling each byte from its lowest bit (RFC 1951).
// They gather in a 64-bit accumulator; after every few fields the whole bytes in it are stored
// as one 8-byte word into the byte buffer, which goes to the destination in writes of exactly
// kBufferSize bytes (and at the end of each raw write). Fewer than 8 bits stay pending.
class TSvDfOutBitStream {
 public:
  static constexpr size_t kBufferSize = 16384;
  // Bytes of a buffer handed in: kBufferSize and room for the word stores that run past it.
  static constexpr size_t kBufferBytes = kBufferSize + 16;

  // aBuffer (kBufferBytes, kept by an encoder context) or, when null, a buffer of its own.
  explicit TSvDfOutBitStream(TStream* aStream, uint8_t* aBuffer = nullptr);
  TSvDfOutBitStream(const TSvDfOutBitStream&) = delete;
  TSvDfOutBitStream& operator=(const TSvDfOutBitStream&) = delete;
  // Hands whatever is still pending to the destination when Finish was not reached (an
  // exception is passing), ignoring a failure to do so.
  ~TSvDfOutBitStream();

  // Appends the low aCount (1..16) bits of aBits, which must have no higher bit set.
  void WriteBits(uint32_t aBits, int32_t aCount);
  // Pads with zero bits to the next byte boundary.
  void AlignToByte();
  // Writes raw bytes at a byte boundary; afterwards everything has reached the destination.
  void WriteBuffer(const void* aBuffer, int32_t aCount);
  // Pads the last byte and hands everything to the destination.
  void Finish();
  // Bytes handed to the destination so far.
  int64_t BytesWritten() const { return FBytesWritten; }
  // Whether the bits written so far fill whole bytes.
  bool AtByteBoundary() const { return FBitsUsed % 8 == 0; }

  // The writer's state as a value for tight loops (kept in registers): Put appends without
  // checks, and the bits put between two calls of Flush must stay below 57. Close writes the
  // state back.
  class TCursor {
   public:
    void Put(uint64_t aBits, uint32_t aCount) {
      FBits |= aBits << FCount;
      FCount += aCount;
    }
    // Moves the whole bytes of the accumulator into the byte buffer.
    void Flush() {
      std::memcpy(FPos, &FBits, sizeof FBits);
      const uint32_t bytes = FCount >> 3;  // at most 7
      FPos += bytes;
      FBits >>= bytes * 8;
      FCount &= 7;
      if (FPos >= FEnd) FPos = FOwner->EmptyFullBuffer(FPos);
    }

   private:
    friend class TSvDfOutBitStream;
    uint64_t FBits;
    uint32_t FCount;
    uint8_t* FPos;
    uint8_t* FEnd;
    TSvDfOutBitStream* FOwner;
  };
  TCursor Open() {
    TCursor c;
    c.FBits = FBitBuffer;
    c.FCount = FBitsUsed;
    c.FPos = FBufPos;
    c.FEnd = FBufEnd;
    c.FOwner = this;
    return c;
  }
  void Close(const TCursor& aCursor) {
    FBitBuffer = aCursor.FBits;
    FBitsUsed = aCursor.FCount;
    FBufPos = aCursor.FPos;
  }

 private:
  // Hands the full buffer to the destination and moves the bytes past its end (aPos) to its
  // start; returns the new position.
  uint8_t* EmptyFullBuffer(uint8_t* aPos);
  void EmptyBuffer();
  void Emit(const uint8_t* aData, size_t aCount);

  uint64_t FBitBuffer = 0;
  uint32_t FBitsUsed = 0;
  std::unique_ptr<uint8_t[]> FOwnBuffer;
  uint8_t* FBuffer;
  uint8_t* FBufPos;
  uint8_t* FBufEnd;
  TStream* FStream;
  int64_t FBytesWritten = 0;
  bool FFinished = false;
};

using TSvDfLitBuckets = std::array<uint32_t, kSvDfLitLenSymbols>;
using TSvDfDistBuckets = std::array<uint32_t, kSvDfDistSymbols64>;
using TSvDfCodeLenBuckets = std::array<uint32_t, kSvDfCodeLenSymbols>;

class TSvDfLZStream {
 public:
  // A block closes at this many tokens at the latest; the match loop may add up to three more
  // before it closes the block.
  static constexpr int32_t kMaxTokens = 32768;
  static constexpr int32_t kTokenCapacity = kMaxTokens + 8;

  // The block starts at the window's current input position. aTokens (kTokenCapacity entries,
  // kept by an encoder context) or, when null, a buffer of its own holds the tokens.
  TSvDfLZStream(TSvDfInputWindow* aSlideWin, bool aUseDeflate64, uint32_t* aTokens = nullptr);
  TSvDfLZStream(const TSvDfLZStream&) = delete;
  TSvDfLZStream& operator=(const TSvDfLZStream&) = delete;

  // Empties the block; the next one starts right after the input it covered.
  void Clear();
  // Append a token and report whether the block is full.
  bool AddLiteral(uint8_t aCh) {
    FTokens[FTokenCount++] = aCh;
    ++FLitCount;
    ++FLitBuckets[aCh];
    ++FStoredSize;
    return BlockIsFull();
  }
  bool AddLenDist(int32_t aLen, int32_t aDist) {
    const TSvDfTranslator& xlat = FTranslator;
    FTokens[FTokenCount++] =
        (static_cast<uint32_t>(aLen - 1) << 16) | static_cast<uint32_t>(aDist - 1);
    ++FDistCount;
    FStoredSize += static_cast<uint32_t>(aLen);
    ++FLitBuckets[xlat.TranslateLength(aLen)];
    ++FDistBuckets[xlat.TranslateDistance(aDist)];
    return BlockIsFull();
  }
  // Appends aCount literals at once; the block-full rule is applied after the last, which must
  // not lie beyond TokensBeforeCheck().
  bool AddLiterals(const uint8_t* aBytes, int32_t aCount) {
    uint32_t* const tokens = FTokens + FTokenCount;
    for (int32_t i = 0; i < aCount; ++i) {
      tokens[i] = aBytes[i];
      ++FLitBuckets[aBytes[i]];
    }
    FTokenCount += aCount;
    FLitCount += aCount;
    FStoredSize += static_cast<uint32_t>(aCount);
    return BlockIsFull();
  }
  // Tokens that can be added before the block-full rule may answer true.
  int32_t TokensBeforeCheck() const {
    return kEstimateInterval - (FLitCount + FDistCount) % kEstimateInterval;
  }
  // Writes every token of the block with the given code tables.
  void Encode(TSvDfOutBitStream& aBitStrm, const TSvDfDecodeHuffmanTree& aLitTree,
              const TSvDfDecodeHuffmanTree& aDistTree, bool aUseDeflate64) const;
  // Size of the block in bits with the fixed codes, without the 3-bit header.
  uint32_t StaticSize() const;
  // Input bytes the block's tokens cover.
  uint32_t StoredSize() const { return FStoredSize; }
  // Reads the next aCount input bytes of the block from the source.
  void ReadStoredBuffer(void* aBuffer, int32_t aCount);

  const TSvDfLitBuckets& LitBuckets() const { return FLitBuckets; }
  const TSvDfDistBuckets& DistBuckets() const { return FDistBuckets; }
  int32_t LiteralCount() const { return FLitCount; }
  int32_t LenDistCount() const { return FDistCount; }

 private:
  // Every this many tokens a rough size estimate may close a block that compresses well.
  static constexpr int32_t kEstimateInterval = 8192;

  bool BlockIsFull() const {
    const int32_t total = FLitCount + FDistCount;
    if (total >= kMaxTokens) return true;
    if (total % kEstimateInterval != 0) return false;
    return CompressesWell();
  }
  bool CompressesWell() const;
  // Encode for the 64 KiB variant, whose longest lengths carry 16 extra bits.
  void EncodeDeflate64(TSvDfOutBitStream& aBitStrm, const TSvDfDecodeHuffmanTree& aLitTree,
                       const TSvDfDecodeHuffmanTree& aDistTree) const;

  TSvDfDistBuckets FDistBuckets{};
  int32_t FDistCount = 0;
  TSvDfLitBuckets FLitBuckets{};
  int32_t FLitCount = 0;
  TSvDfInputWindow* FSlideWin;
  const TSvDfTranslator& FTranslator = SharedTranslator();
  int64_t FStartOfs;  // input position of the block's first byte
  uint32_t FStoredSize = 0;
  int64_t FRawOffset = 0;  // bytes of the block already re-read
  // Tokens: a literal is its byte; a match is (length - 1) << 16 | (distance - 1), never below
  // 2 << 16.
  std::unique_ptr<uint32_t[]> FOwnTokens;
  uint32_t* FTokens;
  int32_t FTokenCount = 0;
  bool FUseDeflate64;
};

class TSvDfCodeLenStream {
 public:
  TSvDfCodeLenStream() = default;

  // Run-length codes aCodeLens[0 .. aCount - 1] with the symbols 16, 17 and 18 and adds every
  // emitted symbol to Buckets.
  void Build(const int32_t* aCodeLens, int32_t aCount);
  // Writes the coded sequence with the code-length code aTree.
  void Encode(TSvDfOutBitStream& aBitStrm, const TSvDfDecodeHuffmanTree& aTree) const;
  const TSvDfCodeLenBuckets& Buckets() const { return FBuckets; }
  // The coded sequence: one byte per symbol, and after 16, 17 and 18 their repeat value.
  const uint8_t* Data() const { return FStream.data(); }
  int32_t DataSize() const { return FStrmEnd; }

 private:
  void Emit(int aSymbol) {
    FStream[FStrmEnd++] = static_cast<uint8_t>(aSymbol);
    ++FBuckets[aSymbol];
  }
  void EmitRepeat(int aSymbol, int aValue) {
    Emit(aSymbol);
    FStream[FStrmEnd++] = static_cast<uint8_t>(aValue);
  }

  TSvDfCodeLenBuckets FBuckets{};
  std::array<uint8_t, 634> FStream{};
  int32_t FStrmEnd = 0;
};
