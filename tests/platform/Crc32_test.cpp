// CRC-32 against zlib's crc32 for every length and alignment around the folding thresholds,
// in pieces, and through both the folding and the table-only paths.
#include "platform/Crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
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

TEST(Crc32Combine, JoinsTheCrcsOfTwoPartsAtEverySplit) {
  const std::vector<uint8_t> data = RandomBytes(3000, 7);
  for (size_t split : {size_t{0}, size_t{1}, size_t{2}, size_t{15}, size_t{16}, size_t{17},
                       size_t{1000}, size_t{2999}, size_t{3000}}) {
    const uint32_t first = Crc32Of(data.data(), split);
    const uint32_t second = Crc32Of(data.data() + split, data.size() - split);
    EXPECT_EQ(Crc32Combine(first, second, data.size() - split), Zlib(data.data(), data.size()))
        << "split at " << split;
  }
  // Many pieces folded one after the other, as a caller does in order.
  uint32_t crc = 0;
  for (size_t at = 0, piece = 1; at < data.size(); at += piece, piece = piece * 3 % 401 + 1) {
    const size_t n = std::min(piece, data.size() - at);
    crc = Crc32Combine(crc, Crc32Of(data.data() + at, n), n);
  }
  EXPECT_EQ(crc, Zlib(data.data(), data.size()));
}

namespace {

// zlib's combination for any length, also where its offset type has 32 bits (Windows): the
// combination is the first CRC moved on by the length, then joined with the second, and moving on
// by a long length is moving on by its pieces one after the other.
uint32_t ZlibCombine(uint32_t a, uint32_t b, uint64_t length) {
  constexpr uint64_t kPiece = uint64_t{1} << 30;
  uLong moved = a;
  for (; length > kPiece; length -= kPiece)
    moved = crc32_combine(moved, 0, static_cast<z_off_t>(kPiece));
  return static_cast<uint32_t>(crc32_combine(moved, b, static_cast<z_off_t>(length)));
}

}  // namespace

TEST(Crc32Combine, LengthsBeyondFourGibibytesAgreeWithZlib) {
  // zlib's own combination is the oracle for lengths no test can hold in memory.
  for (uint64_t length : {uint64_t{1} << 32, (uint64_t{5} << 30) + 12345, uint64_t{1} << 40}) {
    for (uint32_t a : {0u, 0xCBF43926u, 0xFFFFFFFFu}) {
      const uint32_t b = 0x12345678u;
      EXPECT_EQ(Crc32Combine(a, b, length), ZlibCombine(a, b, length)) << length << " " << a;
    }
  }
}
