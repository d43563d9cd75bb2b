// The secure random source: bytes vary, and bounded draws are uniform.
#include "platform/Random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "platform/Exceptions.h"

namespace {

TEST(Random, BytesDiffer) {
  std::array<uint8_t, 64> a{}, b{};
  SecureRandomBytes(a.data(), a.size());
  SecureRandomBytes(b.data(), b.size());
  EXPECT_NE(a, b);
  SecureRandomBytes(nullptr, 0);
  std::vector<uint8_t> big(1 << 20);
  SecureRandomBytes(big.data(), big.size());  // larger than one getrandom call may give
  EXPECT_NE(std::count(big.begin(), big.end(), 0), static_cast<long>(big.size()));
}

// Small draws (ten bytes, as an encryption header takes) never repeat, across refills of the
// per-thread reserve they are served from and across threads.
TEST(Random, SmallDrawsNeverRepeat) {
  auto draw = [](std::vector<std::array<uint8_t, 10>>& out) {
    for (auto& a : out) SecureRandomBytes(a.data(), a.size());
  };
  std::vector<std::array<uint8_t, 10>> here(2000), there(2000);
  std::thread other([&] { draw(there); });
  draw(here);
  other.join();
  std::set<std::array<uint8_t, 10>> seen(here.begin(), here.end());
  seen.insert(there.begin(), there.end());
  EXPECT_EQ(seen.size(), here.size() + there.size());
}

TEST(Random, BelowIsInRangeAndUniform) {
  EXPECT_EQ(SecureRandomBelow(1), 0u);
  EXPECT_THROW(SecureRandomBelow(0), EAssertionFailed);
  // 36 symbols as the password generator uses; a chi-square test with a generous bound
  // (90 lies beyond the 99.9999th percentile for 35 degrees of freedom).
  constexpr int kDraws = 72000;
  std::array<int, 36> counts{};
  for (int i = 0; i < kDraws; ++i) {
    const uint32_t v = SecureRandomBelow(36);
    ASSERT_LT(v, 36u);
    ++counts[v];
  }
  double chi2 = 0;
  for (int c : counts) chi2 += (c - 2000.0) * (c - 2000.0) / 2000.0;
  EXPECT_LT(chi2, 90.0);
  for (int i = 0; i < 1000; ++i) EXPECT_LT(SecureRandomBelow(0x80000001u), 0x80000001u);
}

}  // namespace
