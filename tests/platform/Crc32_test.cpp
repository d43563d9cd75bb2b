// CRC-32 against zlib's crc32 for every length and alignment around the folding thresholds,
// in pieces, and through both the folding and the table-only paths.
#include "platform/Crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

namespace {

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (uint8_t& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

uint32_t Zlib(const uint8_t* p, size_t n, uint32_t crc = 0) {
  return static_cast<uint32_t>(crc32(crc, p, static_cast<uInt>(n)));
}

TEST(Crc32, KnownValuesAndTable) {
  EXPECT_EQ(Crc32Of("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(Crc32Of("", 0), 0u);
  EXPECT_EQ(Crc32Table()[1], 0x77073096u);
  EXPECT_EQ(Crc32Table()[255], 0x2D02EF8Du);
  EXPECT_EQ(Crc32Step(0xFFFFFFFFu, 'a'), Crc32Table()[0x9E] ^ 0x00FFFFFFu);
}

TEST(Crc32, EveryLengthAndAlignmentMatchesZlib) {
  const std::vector<uint8_t> data = RandomBytes(4096 + 64, 1);
  for (size_t offset = 0; offset < 16; ++offset) {
    for (size_t len = 0; len <= 1100; ++len) {
      const uint8_t* p = data.data() + offset;
      const uint32_t expected = Zlib(p, len);
      ASSERT_EQ(Crc32Of(p, len), expected) << "offset " << offset << " length " << len;
      ASSERT_EQ(~UpdateCrc32RegisterPortable(0xFFFFFFFFu, p, len), expected)
          << "portable, offset " << offset << " length " << len;
    }
  }
}

TEST(Crc32, AnyStartRegisterAndPieces) {
  const std::vector<uint8_t> data = RandomBytes(1 << 20, 2);
  std::mt19937 rng(3);
  for (int i = 0; i < 200; ++i) {
    const uint32_t start = static_cast<uint32_t>(rng());
    const size_t len = rng() % 5000;
    const size_t off = rng() % (data.size() - len);
    // zlib takes and returns finished values: its register is the inverse.
    EXPECT_EQ(~UpdateCrc32Register(~start, data.data() + off, len),
              Zlib(data.data() + off, len, start));
  }
  // A large buffer fed in uneven pieces equals one call.
  uint32_t reg = 0xFFFFFFFFu;
  size_t pos = 0;
  while (pos < data.size()) {
    const size_t n = std::min<size_t>(rng() % 70000, data.size() - pos);
    reg = UpdateCrc32Register(reg, data.data() + pos, n);
    pos += n;
  }
  EXPECT_EQ(~reg, Zlib(data.data(), data.size()));
  EXPECT_EQ(Crc32Of(data.data(), data.size()), Zlib(data.data(), data.size()));
}

TEST(Crc32, AllZeroAndAllOnes) {
  for (uint8_t fill : {uint8_t(0), uint8_t(0xFF)}) {
    const std::vector<uint8_t> data(100000, fill);
    EXPECT_EQ(Crc32Of(data.data(), data.size()), Zlib(data.data(), data.size())) << int(fill);
  }
}

}  // namespace
