// Length and distance symbols: the values the tables must give, and every length and distance
// checked against the base tables of the format.
#include "deflate/SvDfXlat.h"

#include <gtest/gtest.h>

#include "platform/Exceptions.h"

namespace {

TEST(Translator, FixedValues) {
  // The pairs sit on the edges where the symbol changes: 10 is the last length without extra bits
  // and 11 the first with one. Lengths above 258 stay on 285, and distances above 32768 go on to
  // codes 30 and 31.
  const TSvDfTranslator& t = SharedTranslator();
  const std::pair<int, int> lengths[] = {{3, 257},   {10, 264},  {11, 265},
                                         {257, 284}, {258, 285}, {259, 285}};
  for (auto [len, sym] : lengths) EXPECT_EQ(t.TranslateLength(len), sym) << len;
  const std::pair<int, int> distances[] = {{1, 0},      {4, 3},      {5, 4},
                                           {256, 15},   {257, 16},   {24577, 29},
                                           {32768, 29}, {32769, 30}, {65536, 31}};
  for (auto [dist, code] : distances) EXPECT_EQ(t.TranslateDistance(dist), code) << dist;
}

TEST(Translator, EveryLengthAndDistanceFallsInItsSymbolsRange) {
  const TSvDfTranslator& t = SharedTranslator();
  for (int len = 3; len <= 258; ++len) {
    const int s = t.TranslateLength(len) - 257;
    // Symbol 285 is given a range of just 258 instead of its table entries. The range of 284
    // reaches 258 too, so it is the fixed values above that tie 258 to 285.
    const int base = s == 28 ? 258 : kSvDfLengthBase[s];
    const int span = s == 28 ? 1 : 1 << kSvDfLengthExtra[s];
    EXPECT_TRUE(len >= base && len < base + span) << "length " << len << " symbol " << s + 257;
  }
  for (int dist = 1; dist <= 65536; ++dist) {
    const int d = t.TranslateDistance(dist);
    const int base = static_cast<int>(kSvDfDistBase[d]);
    // Each code covers two to the power of its extra bits: code 29 starts at 24577 and its 13 bits
    // reach 32768.
    ASSERT_TRUE(dist >= base && dist < base + (1 << kSvDfDistExtra[d]))
        << "distance " << dist << " code " << d;
  }
}

TEST(Translator, Preconditions) {
  const TSvDfTranslator& t = SharedTranslator();
  // Each value lies one step outside the accepted ranges, 3 to 65536 for lengths and 1 to 65536
  // for distances.
  EXPECT_THROW(t.TranslateLength(2), EAssertionFailed);
  EXPECT_THROW(t.TranslateLength(65537), EAssertionFailed);
  EXPECT_THROW(t.TranslateDistance(0), EAssertionFailed);
  EXPECT_THROW(t.TranslateDistance(65537), EAssertionFailed);
}

}  // namespace
