// Canonical Huffman codes of RFC 1951 from code lengths (`TSvDfDecodeHuffmanTree`), and the two
// process-wide tables of the fixed codes.
//
// An encode entry packs everything a writer needs for one symbol into 32 bits: the code,
// bit-reversed within its length (bits 0..15) so that writing it least significant bit first
// sends it most significant bit first as the format requires; the code length (bits 16..23);
// the number of extra bits that follow the code (bits 24..31). An unused symbol has the entry
// kSvDfUnusedEntry.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/Exceptions.h"

enum TSvDfHuffmanUsage { huEncoding, huDecoding, huBoth };

inline constexpr uint32_t kSvDfUnusedEntry = 0xFFFFFFFFu;
// Extra-bit offset that gives no symbol extra bits.
inline constexpr int kSvDfNoExtraBits = 65535;

inline constexpr uint32_t SvDfEntryCode(uint32_t aEntry) { return aEntry & 0xFFFF; }
inline constexpr uint32_t SvDfEntryLength(uint32_t aEntry) { return (aEntry >> 16) & 0xFF; }
inline constexpr uint32_t SvDfEntryExtra(uint32_t aEntry) { return aEntry >> 24; }

class TSvDfDecodeHuffmanTree {
 public:
  TSvDfDecodeHuffmanTree(int32_t aAlphabetSize, int32_t aDefMaxCodeLen, TSvDfHuffmanUsage aUsage);
  TSvDfDecodeHuffmanTree(const TSvDfDecodeHuffmanTree&) = delete;
  TSvDfDecodeHuffmanTree& operator=(const TSvDfDecodeHuffmanTree&) = delete;

  // Builds the codes of symbols 0..aCount-1, whose lengths are aCodeLengths[aStartInx + symbol];
  // a symbol s >= aExtraOffset takes aExtraBits[s - aExtraOffset] extra bits.
  void Build(const int32_t* aCodeLengths, int32_t aStartInx, int32_t aCount,
             const uint8_t* aExtraBits, int32_t aExtraOffset);

  // The packed entry of a used symbol.
  uint32_t Encode(int32_t aSymbol) const {
    SvAssert(
        aSymbol >= 0 && aSymbol < FAlphaSize,
        "TSvDfDecodeHuffmanTree.Encode: trying to encode a symbol that is not in the alphabet");
    const uint32_t entry = FEncodes[aSymbol];
    SvAssert(entry != kSvDfUnusedEntry,
             "TSvDfDecodeHuffmanTree.Encode: trying to encode a symbol that was not used");
    return entry;
  }
  // Decode entry for the next LookupBitLength() bits of input (low bit first): the symbol in
  // bits 0..15, its code length in bits 16..23, its extra-bit count in bits 24..31.
  uint32_t Decode(uint32_t aLookupBits) const { return FDecodes[aLookupBits & ~FMask]; }

  // Every entry, indexed by symbol; the hot paths read it without the checks of Encode.
  const uint32_t* Encodes() const { return FEncodes.get(); }
  const uint32_t* Decodes() const { return FDecodes.get(); }
  int32_t LookupBitLength() const { return FMaxCodeLen; }

 private:
  int32_t FAlphaSize;
  std::unique_ptr<uint32_t[]> FDecodes;
  int32_t FDefMaxCodeLen;
  std::unique_ptr<uint32_t[]> FEncodes;
  uint32_t FMask = 0;
  int32_t FMaxCodeLen = 0;
  TSvDfHuffmanUsage FUsage;
};

// The fixed literal/length code (288 symbols) and the fixed distance code (32 symbols of 5 bits),
// built on first use (thread-safe) and read-only afterwards.
const TSvDfDecodeHuffmanTree& StaticLitTree();
const TSvDfDecodeHuffmanTree& StaticDistTree();
