// Length and distance tables of the Deflate format and `TSvDfTranslator`, which maps a match
// length or distance to its symbol with table lookups instead of searching the base tables.
#pragma once

#include <cstdint>

#include "deflate/SvDfBase.h"
#include "platform/Exceptions.h"

// Alphabet sizes and limits of RFC 1951 (and of its 64 KiB variant where they differ).
inline constexpr int kSvDfLitLenSymbols = 286;    // literal/length symbols a block may use
inline constexpr int kSvDfFixedLitSymbols = 288;  // symbols of the fixed literal/length code
inline constexpr int kSvDfDistSymbols = 30;
inline constexpr int kSvDfDistSymbols64 = 32;
inline constexpr int kSvDfCodeLenSymbols = 19;
inline constexpr int kSvDfEndOfBlock = 256;
inline constexpr int kSvDfFirstLengthSymbol = 257;
inline constexpr int kSvDfLastLengthSymbol = 285;
inline constexpr int kSvDfMinMatch = 3;
inline constexpr int kSvDfMaxMatch = 258;
inline constexpr int kSvDfMaxMatch64 = 65536;
inline constexpr int kSvDfMaxDistance64 = 65536;
inline constexpr int kSvDfMaxCodeLength = 15;
inline constexpr int kSvDfMaxCodeLenCodeLength = 7;
// Symbol 285 codes length 258 in Deflate; in the 64 KiB variant it codes 3 + 16 extra bits.
inline constexpr int kSvDfLength285Extra64 = 16;

// Base length of the symbols 257..285 (285 carries the 64 KiB variant's base 3).
inline constexpr uint16_t kSvDfLengthBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                 15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                 67, 83, 99, 115, 131, 163, 195, 227, 3};
// Extra bits of the symbols 257..287; 286 and 287 never occur and hold an impossible count.
inline constexpr uint8_t kSvDfLengthExtra[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2,  2,  2, 2,
                                                 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16, 99, 99};
// Base distance of the codes 0..31 (30 and 31 only in the 64 KiB variant).
inline constexpr uint32_t kSvDfDistBase[32] = {1,    2,    3,    4,     5,     7,     9,     13,
                                               17,   25,   33,   49,    65,    97,    129,   193,
                                               257,  385,  513,  769,   1025,  1537,  2049,  3073,
                                               4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
inline constexpr uint8_t kSvDfDistExtra[32] = {0,  0,  0,  0,  1,  1,  2,  2,  3,  3, 4,
                                               4,  5,  5,  6,  6,  7,  7,  8,  8,  9, 9,
                                               10, 10, 11, 11, 12, 12, 13, 13, 14, 14};

class TSvDfTranslator {
 public:
  TSvDfTranslator();
  TSvDfTranslator(const TSvDfTranslator&) = delete;
  TSvDfTranslator& operator=(const TSvDfTranslator&) = delete;

  // Length symbol (257..285) of a match length 3..65536.
  int TranslateLength(int32_t aLen) const {
    if (aLen < kSvDfMinMatch || aLen > kSvDfMaxMatch64) [[unlikely]]
      SvFail("TSvDfTranslator.Translate: length should be 3..65536");
    return aLen <= kSvDfMaxMatch ? kSvDfFirstLengthSymbol + FLenSymbols[aLen - kSvDfMinMatch]
                                 : kSvDfLastLengthSymbol;
  }
  // Distance code (0..31) of a distance 1..65536.
  int TranslateDistance(int32_t aDist) const {
    if (aDist < 1 || aDist > kSvDfMaxDistance64) [[unlikely]]
      SvFail("TSvDfTranslator.Translate: distance should be 1..65536");
    if (aDist > 32768) [[unlikely]]
      return FLongDistSymbols[((aDist - 1) >> 14) - 2];
    // Short and medium distances index the same block, so the choice of table becomes a choice
    // of index instead of a hard-to-predict branch.
    const int index =
        aDist <= 256 ? kShortOffset + aDist - 1 : kMediumOffset + ((aDist - 1) >> 7) - 2;
    return FBuffer[index];
  }

  const uint8_t* LenSymbols() const { return FLenSymbols; }
  const uint8_t* LongDistSymbols() const { return FLongDistSymbols; }
  const uint8_t* MediumDistSymbols() const { return FMediumDistSymbols; }
  const uint8_t* ShortDistSymbols() const { return FShortDistSymbols; }

 private:
  void BuildTables();

  // One block, as the four arrays always travel together.
  static constexpr int kLongOffset = 256;
  static constexpr int kMediumOffset = 258;
  static constexpr int kShortOffset = 514;
  uint8_t FBuffer[770] = {};
  uint8_t* const FLenSymbols = FBuffer;
  uint8_t* const FLongDistSymbols = FBuffer + kLongOffset;
  uint8_t* const FMediumDistSymbols = FBuffer + kMediumOffset;
  uint8_t* const FShortDistSymbols = FBuffer + kShortOffset;
};

// The process-wide translator: built on first use (thread-safe) and read-only afterwards.
const TSvDfTranslator& SharedTranslator();
