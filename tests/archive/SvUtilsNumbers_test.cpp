// Percentage and the CRC-32 wrappers of the utilities.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "archive/SvUtils.h"

namespace {

// Percentages are truncated, not rounded (2 of 3 gives 66), capped at 100, and 0 when the whole is
// zero or negative. The rows near kMax would overflow int64_t if the part were simply multiplied
// by 100. The CRC test checks the finished string form against the raw register form.
TEST(SvUtilsNumbers, Percentage) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  const struct {
    int64_t whole, part;
    int32_t expected;
  } cases[] = {
      {0, 5, 0},
      {-1, 5, 0},
      {10, 15, 100},
      {10, 10, 100},
      {3, 1, 33},
      {3, 2, 66},
      {3, 0, 0},
      {200, 1, 0},
      {kMax, kMax - 1, 99},
      {kMax, kMax / 2, 49},
      {kMax, kMax / 100 + 1, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Percentage(c.whole, c.part), c.expected) << c.whole << " " << c.part;
}

TEST(SvUtilsNumbers, Crc32Wrappers) {
  EXPECT_EQ(Crc32OfString("abc"), 0x352441C2u);
  EXPECT_EQ(Crc32OfString(""), 0u);
  EXPECT_EQ(Crc32OfString("123456789"), 0xCBF43926u);
  // The register form: no inversion; pieces chain.
  uint32_t crc = 0xFFFFFFFFu;
  // The register is carried from call to call, so "1234" then "56789" must equal one pass over
  // "123456789" once complemented.
  UpdateCrc32(crc, "1234", 4);
  UpdateCrc32(crc, "56789", 5);
  EXPECT_EQ(~crc, 0xCBF43926u);
  uint32_t bytewise = 0xFFFFFFFFu;
  for (char c : std::string("123456789")) bytewise = UpdateCrc32Byte(uint8_t(c), bytewise);
  EXPECT_EQ(bytewise, crc);
  EXPECT_EQ(UpdateCrc32Byte(0, 0), 0u);
  EXPECT_EQ(UpdateCrc32Byte(1, 0), 0x77073096u);  // the table's second entry
}

}  // namespace
