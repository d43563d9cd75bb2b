// Canonical code assignment and the fixed code tables.
#include "deflate/SvDfHufD.h"

#include <array>
#include <string>

#include "deflate/SvDfXlat.h"

namespace {

// Turns code lengths into canonical Huffman codes. Build counts the symbols of each length,
// derives the first code of each length from those counts, then hands out codes in symbol order,
// writing packed entries to the encode table, the decode table or both, as the usage asks. Encode
// and Decode only read these tables, so Build must run first. The two fixed trees go through the
// same Build once and are then shared.
constexpr std::array<uint8_t, 256> MakeBitReversal() {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) {
    int r = 0;
    for (int b = 0; b < 8; ++b)
      if (i & (1 << b)) r |= 0x80 >> b;
    t[i] = static_cast<uint8_t>(r);
  }
  return t;
}
constexpr std::array<uint8_t, 256> kBitReversal = MakeBitReversal();

// Swaps the two bytes and reverses each by table. Build shifts the result right by 16 - len,
// leaving the code reversed within its own length: 110 of length 3 gives 0x6000, and 0x6000 >> 13
// is 011.
uint32_t Reverse16(uint32_t aCode) {
  return (static_cast<uint32_t>(kBitReversal[aCode & 0xFF]) << 8) |
         kBitReversal[(aCode >> 8) & 0xFF];
}

}  // namespace

TSvDfDecodeHuffmanTree::TSvDfDecodeHuffmanTree(int32_t aAlphabetSize, int32_t aDefMaxCodeLen,
                                               TSvDfHuffmanUsage aUsage)
    : FAlphaSize(aAlphabetSize), FDefMaxCodeLen(aDefMaxCodeLen), FUsage(aUsage) {
  SvAssert(aAlphabetSize >= 2,
           "TSvDfDecodeHuffmanTree.Create: a huffman tree must be for at least two symbols");
  if (aUsage != huDecoding) FEncodes = std::make_unique<uint32_t[]>(aAlphabetSize);
}

void TSvDfDecodeHuffmanTree::Build(const int32_t* aCodeLengths, int32_t aStartInx, int32_t aCount,
                                   const uint8_t* aExtraBits, int32_t aExtraOffset) {
  const int32_t* lens = aCodeLengths + aStartInx;
  int32_t lenCount[kSvDfMaxCodeLength + 2] = {};
  FMaxCodeLen = 0;
  for (int32_t s = 0; s < aCount; ++s) {
    const int32_t len = lens[s];
    if (len <= 0) continue;
    if (len > FDefMaxCodeLen)
      throw EAssertionFailed("TSvDfDecodeHuffmanTree.Build: a code length is greater than " +
                             std::to_string(FDefMaxCodeLen));
    ++lenCount[len];
    if (len > FMaxCodeLen) FMaxCodeLen = len;
  }

  const bool decoding = FUsage != huEncoding;
  const bool encoding = FUsage != huDecoding;
  if (decoding) {
    const uint32_t size = 1u << FMaxCodeLen;
    FDecodes = std::make_unique<uint32_t[]>(size);
    for (uint32_t i = 0; i < size; ++i) FDecodes[i] = kSvDfUnusedEntry;
    // Decode clears these bits, so look-ahead beyond the longest code cannot index past the table.
    // With no used symbol, the table is a single unused entry.
    FMask = ~(size - 1);
  }

  uint32_t nextCode[kSvDfMaxCodeLength + 2] = {};
  uint32_t code = 0;
  // lenCount[0] is 0 because unused symbols were skipped. The fixed literal lengths (24 of 7 bits,
  // 152 of 8, 112 of 9) give first codes 0, (0 + 24) * 2 = 48 and (48 + 152) * 2 = 400.
  for (int32_t b = 1; b <= FDefMaxCodeLen; ++b) {
    code = (code + static_cast<uint32_t>(lenCount[b - 1])) << 1;
    nextCode[b] = code;
  }

  for (int32_t s = 0; s < aCount; ++s) {
    const int32_t len = lens[s];
    if (len <= 0) {
      if (encoding) FEncodes[s] = kSvDfUnusedEntry;
      continue;
    }
    const uint32_t reversed = Reverse16(nextCode[len]++) >> (16 - len);
    const uint32_t extra = s >= aExtraOffset ? aExtraBits[s - aExtraOffset] : 0;
    const uint32_t head = (extra << 24) | (static_cast<uint32_t>(len) << 16);
    if (encoding) FEncodes[s] = head | reversed;
    if (decoding) {
      const uint32_t size = 1u << FMaxCodeLen;
      // A short code leaves the upper index bits free, so its entry is repeated for each of their
      // values: in a 4-bit table, reversed code 1 of length 2 fills 1, 5, 9 and 13.
      for (uint32_t i = reversed; i < size; i += 1u << len)
        FDecodes[i] = head | static_cast<uint32_t>(s);
    }
  }
  // A tree built again with fewer symbols keeps nothing of its last code.
  if (encoding)
    for (int32_t s = aCount; s < FAlphaSize; ++s) FEncodes[s] = kSvDfUnusedEntry;
}

namespace {

std::unique_ptr<TSvDfDecodeHuffmanTree> MakeStaticLitTree() {
  int32_t lens[kSvDfFixedLitSymbols];
  for (int s = 0; s < kSvDfFixedLitSymbols; ++s)
    lens[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
  auto tree =
      std::make_unique<TSvDfDecodeHuffmanTree>(kSvDfFixedLitSymbols, kSvDfMaxCodeLength, huBoth);
  tree->Build(lens, 0, kSvDfFixedLitSymbols, kSvDfLengthExtra, kSvDfFirstLengthSymbol);
  return tree;
}

std::unique_ptr<TSvDfDecodeHuffmanTree> MakeStaticDistTree() {
  int32_t lens[kSvDfDistSymbols64];
  // With equal lengths each symbol's code is its own number; symbol 1 is stored reversed as 16.
  for (int32_t& len : lens) len = 5;
  auto tree =
      std::make_unique<TSvDfDecodeHuffmanTree>(kSvDfDistSymbols64, kSvDfMaxCodeLength, huBoth);
  tree->Build(lens, 0, kSvDfDistSymbols64, kSvDfDistExtra, 0);
  return tree;
}

}  // namespace

const TSvDfDecodeHuffmanTree& StaticLitTree() {
  static const std::unique_ptr<TSvDfDecodeHuffmanTree> tree = MakeStaticLitTree();
  return *tree;
}

const TSvDfDecodeHuffmanTree& StaticDistTree() {
  static const std::unique_ptr<TSvDfDecodeHuffmanTree> tree = MakeStaticDistTree();
  return *tree;
}
