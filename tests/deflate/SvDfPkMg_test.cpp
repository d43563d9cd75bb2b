// Package-merge code lengths: the fixed examples (including the one- and zero-symbol cases,
// which must still give complete codes), the tie order, and a sweep that checks every result is
// a complete code within the limit and as short as an unlimited Huffman code where that fits.
#include "deflate/SvDfPkMg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <queue>
#include <random>
#include <vector>

#include "platform/Exceptions.h"

namespace {

std::vector<int32_t> Lengths(const std::vector<uint32_t>& aWeights, int aLimit) {
  std::vector<int32_t> lens(aWeights.size(), -7);
  GenerateCodeLengths(aLimit, aWeights.data(), static_cast<int32_t>(aWeights.size()), lens.data(),
                      0);
  return lens;
}

// Kraft sum in units of 2^-15.
uint64_t Kraft(const std::vector<int32_t>& aLens) {
  uint64_t sum = 0;
  for (int32_t l : aLens)
    if (l > 0) sum += uint64_t{1} << (15 - l);
  return sum;
}

TEST(PackageMerge, FixedExamples) {
  EXPECT_EQ(Lengths({1, 1, 100}, 15), (std::vector<int32_t>{2, 2, 1}));
  // An unlimited code would need 16 bits here.
  std::vector<uint32_t> w = {1, 1};
  for (uint32_t x = 2; x <= 32768; x *= 2) w.push_back(x);
  const auto lens = Lengths(w, 15);
  EXPECT_EQ(lens,
            (std::vector<int32_t>{15, 15, 15, 15, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(Kraft(lens), 1u << 15);
  // Equal weights: the sort orders the symbols 3, 2, 4, 0, 1; the first two get 3 bits.
  EXPECT_EQ(Lengths({5, 5, 5, 5, 5}, 15), (std::vector<int32_t>{2, 2, 3, 3, 2}));
}

TEST(PackageMerge, FewerThanTwoUsedSymbolsStillGiveACompleteCode) {
  std::vector<int32_t> expected(32, 0);
  expected[0] = expected[1] = 1;
  EXPECT_EQ(Lengths(std::vector<uint32_t>(32, 0), 15), expected);

  std::vector<uint32_t> one(32, 0);
  one[7] = 9;
  expected.assign(32, 0);
  expected[0] = expected[7] = 1;
  EXPECT_EQ(Lengths(one, 15), expected);

  one.assign(19, 0);
  one[0] = 3;
  expected.assign(19, 0);
  expected[0] = expected[1] = 1;
  EXPECT_EQ(Lengths(one, 7), expected);
}

TEST(PackageMerge, WritesOnlyItsRangeOfTheLengthArray) {
  const uint32_t w[] = {3, 1, 1};
  std::vector<int32_t> lens(8, -1);
  GenerateCodeLengths(15, w, 3, lens.data(), 4);
  EXPECT_EQ(lens, (std::vector<int32_t>{-1, -1, -1, -1, 1, 2, 2, -1}));
}

// Total cost of an unlimited Huffman code for the weights.
uint64_t HuffmanCost(const std::vector<uint32_t>& aWeights, int* aMaxLen) {
  struct Node {
    uint64_t weight;
    int depth;
  };
  auto cmp = [](const Node& a, const Node& b) { return a.weight > b.weight; };
  std::priority_queue<Node, std::vector<Node>, decltype(cmp)> q(cmp);
  for (uint32_t w : aWeights)
    if (w) q.push({w, 0});
  uint64_t cost = 0;
  *aMaxLen = 0;
  while (q.size() > 1) {
    const Node a = q.top();
    q.pop();
    const Node b = q.top();
    q.pop();
    cost += a.weight + b.weight;
    const int depth = std::max(a.depth, b.depth) + 1;
    *aMaxLen = std::max(*aMaxLen, depth);
    q.push({a.weight + b.weight, depth});
  }
  return cost;
}

TEST(PackageMerge, SweepGivesCompleteOptimalCodesWithinTheLimit) {
  std::mt19937 rng(11);
  for (int round = 0; round < 600; ++round) {
    const int n = round % 3 == 0 ? 19 : round % 3 == 1 ? 32 : 286;
    const int limit = n == 19 ? 7 : 15;
    std::vector<uint32_t> w(n, 0);
    const int used = 1 + static_cast<int>(rng() % n);
    for (int i = 0; i < used; ++i) {
      // Skewed weights reach the length limit now and then.
      const uint32_t shift = rng() % 20;
      w[rng() % n] = 1 + (rng() % 3) * (1u << shift);
    }
    const auto lens = Lengths(w, limit);
    const auto usedCount = std::count_if(w.begin(), w.end(), [](uint32_t x) { return x > 0; });
    ASSERT_EQ(Kraft(lens), 1u << 15) << "round " << round;
    if (usedCount < 2) continue;  // the two one-bit codes of the fixed examples
    uint64_t cost = 0;
    for (int s = 0; s < n; ++s) {
      ASSERT_LE(lens[s], limit);
      ASSERT_EQ(lens[s] > 0, w[s] > 0) << "round " << round << " symbol " << s;
      cost += uint64_t{w[s]} * static_cast<uint64_t>(lens[s]);
    }
    int huffmanMax = 0;
    const uint64_t huffman = HuffmanCost(w, &huffmanMax);
    if (huffmanMax <= limit)
      EXPECT_EQ(cost, huffman) << "round " << round;
    else
      EXPECT_GE(cost, huffman) << "round " << round;
  }
}

TEST(PackageMerge, Preconditions) {
  const uint32_t w[20] = {1, 1};
  int32_t lens[20];
  auto message = [&](int limit, int n) {
    try {
      GenerateCodeLengths(limit, w, n, lens, 0);
    } catch (const EAssertionFailed& e) {
      return e.Message();
    }
    return std::string("none");
  };
  EXPECT_EQ(message(0, 2),
            "GenerateCodeLengths: the maximum code length should be in the range 1..15");
  EXPECT_EQ(message(16, 2),
            "GenerateCodeLengths: the maximum code length should be in the range 1..15");
  EXPECT_EQ(message(15, 0), "GenerateCodeLengths: the weight array must have 1..286 elements");
  EXPECT_EQ(message(15, 287), "GenerateCodeLengths: the weight array must have 1..286 elements");
  EXPECT_EQ(message(4, 16),
            "GenerateCodeLengths: the package-merge algorithm should always be feasible");
  EXPECT_EQ(message(4, 15), "none");
}

}  // namespace
