// Canonical codes from code lengths: the fixed tables, the example of RFC 1951 section 3.2.2,
// decode tables that invert the encode entries, and the preconditions.
#include "deflate/SvDfHufD.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deflate/SvDfXlat.h"

namespace {

// The code of an entry as written most significant bit first, e.g. "110".
std::string CodeString(uint32_t aEntry) {
  std::string s;
  const uint32_t len = SvDfEntryLength(aEntry);
  for (uint32_t i = 0; i < len; ++i) s += (SvDfEntryCode(aEntry) >> i) & 1 ? '1' : '0';
  return s;
}

TEST(HuffmanTree, FixedLiteralLengthCode) {
  const TSvDfDecodeHuffmanTree& t = StaticLitTree();
  EXPECT_EQ(SvDfEntryLength(t.Encode(0)), 8u);
  EXPECT_EQ(SvDfEntryCode(t.Encode(0)), 0x0Cu);  // 00110000 reversed
  EXPECT_EQ(CodeString(t.Encode(143)), "10111111");
  EXPECT_EQ(CodeString(t.Encode(144)), "110010000");
  EXPECT_EQ(CodeString(t.Encode(255)), "111111111");
  EXPECT_EQ(t.Encode(256) & 0x00FFFFFFu, 7u << 16) << "length 7, code 0";
  EXPECT_EQ(CodeString(t.Encode(279)), "0010111");
  EXPECT_EQ(CodeString(t.Encode(280)), "11000000");
  EXPECT_EQ(SvDfEntryExtra(t.Encode(265)), 1u);
  EXPECT_EQ(SvDfEntryExtra(t.Encode(285)), 16u) << "the 64 KiB variant's extra bits";
  const TSvDfDecodeHuffmanTree& d = StaticDistTree();
  EXPECT_EQ(CodeString(d.Encode(0)), "00000");
  EXPECT_EQ(CodeString(d.Encode(29)), "11101");
  EXPECT_EQ(SvDfEntryExtra(d.Encode(29)), 13u);
}

TEST(HuffmanTree, CanonicalCodesOfTheRfcExample) {
  // Lengths (3, 3, 3, 3, 3, 2, 4, 4) for A..H give 010 011 100 101 110 00 1110 1111.
  const int32_t lens[] = {3, 3, 3, 3, 3, 2, 4, 4};
  TSvDfDecodeHuffmanTree t(8, 15, huBoth);
  t.Build(lens, 0, 8, nullptr, kSvDfNoExtraBits);
  const char* expected[] = {"010", "011", "100", "101", "110", "00", "1110", "1111"};
  for (int s = 0; s < 8; ++s) EXPECT_EQ(CodeString(t.Encode(s)), expected[s]) << s;
  EXPECT_EQ(t.LookupBitLength(), 4);
}

TEST(HuffmanTree, DecodeInvertsEncode) {
  for (const TSvDfDecodeHuffmanTree* t : {&StaticLitTree(), &StaticDistTree()}) {
    const int symbols = t == &StaticLitTree() ? 288 : 32;
    for (int s = 0; s < symbols; ++s) {
      const uint32_t e = t->Encode(s);
      // Any bits after the code decode to the same symbol.
      for (uint32_t tail : {0u, 0x1FFu}) {
        const uint32_t lookup = SvDfEntryCode(e) | (tail << SvDfEntryLength(e));
        const uint32_t d = t->Decode(lookup);
        EXPECT_EQ(d & 0xFFFF, static_cast<uint32_t>(s));
        EXPECT_EQ(SvDfEntryLength(d), SvDfEntryLength(e));
      }
    }
  }
}

TEST(HuffmanTree, SymbolOffsetAndUnusedSymbols) {
  // Lengths taken from the middle of a larger array; symbol 1 is unused.
  const int32_t lens[] = {9, 9, 1, 0, 1};
  TSvDfDecodeHuffmanTree t(30, 15, huEncoding);
  t.Build(lens, 2, 3, kSvDfDistExtra, 0);
  EXPECT_EQ(CodeString(t.Encode(0)), "0");
  EXPECT_EQ(CodeString(t.Encode(2)), "1");
  EXPECT_EQ(t.Encodes()[1], kSvDfUnusedEntry);
  EXPECT_THROW(t.Encode(1), EAssertionFailed);
  EXPECT_THROW(t.Encode(30), EAssertionFailed);
  EXPECT_THROW(t.Encode(-1), EAssertionFailed);
}

TEST(HuffmanTree, Preconditions) {
  EXPECT_THROW(TSvDfDecodeHuffmanTree(1, 15, huEncoding), EAssertionFailed);
  const int32_t lens[] = {8, 1};
  TSvDfDecodeHuffmanTree t(2, 7, huEncoding);
  try {
    t.Build(lens, 0, 2, nullptr, kSvDfNoExtraBits);
    ADD_FAILURE() << "no assertion";
  } catch (const EAssertionFailed& e) {
    EXPECT_EQ(e.Message(), "TSvDfDecodeHuffmanTree.Build: a code length is greater than 7");
  }
}

}  // namespace
