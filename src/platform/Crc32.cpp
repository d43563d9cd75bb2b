// CRC-32 tables and the bulk update: carry-less multiplication folding on x86-64 CPUs that
// have it (checked at run time), slice-by-16 everywhere else and for short tails.
//
// Folding (after Intel's "Fast CRC Computation for Generic Polynomials Using PCLMULQDQ"): the
// register is XOR-ed into the first 16 bytes, then four 128-bit lanes are advanced 64 bytes at a
// time by multiplying them by x^(512) and x^(512+64) mod P (bit-reflected) and adding the next
// data; the lanes are folded into one, 16 bytes at a time after that, and the last 128 bits are
// reduced to 32 with one more fold and a Barrett reduction. Everything is carry-less, so the
// result is bit-for-bit the table-driven register update.
#include "platform/Crc32.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// Table k advances a byte by k further byte steps, for slice-by-16.
constexpr int kSlices = 16;
using Tables = std::array<std::array<uint32_t, 256>, kSlices>;

constexpr Tables MakeTables() {
  Tables t{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[0][n] = c;
  }
  for (uint32_t n = 0; n < 256; ++n)
    for (int s = 1; s < kSlices; ++s) t[s][n] = t[0][t[s - 1][n] & 0xFF] ^ (t[s - 1][n] >> 8);
  return t;
}

constexpr Tables kTables = MakeTables();

#if defined(__x86_64__)

// Shortest buffer worth the folding set-up; shorter ones go through the tables.
constexpr size_t kFoldMinimum = 64;

// Folding constants for the reflected polynomial 0xEDB88320 (each 33 bits, bit-reflected):
// x^(4*128+32), x^(4*128-32) for the four-lane step, x^(128+32), x^(128-32) for the one-lane
// step, x^64 for 64 -> 32 bits, and P' with the Barrett constant mu.
constexpr long long kFold4Lo = 0x154442BD4, kFold4Hi = 0x1C6E41596;
constexpr long long kFold1Lo = 0x1751997D0, kFold1Hi = 0x0CCAA009E;
constexpr long long kFold64 = 0x163CD6124;
constexpr long long kPoly = 0x1DB710641, kMu = 0x1F7011641;

__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
  return _mm_xor_si128(
      _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

__attribute__((target("pclmul,sse4.1"))) inline __m128i Load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Register update over `len` bytes, len >= 64 and a multiple of 16.
__attribute__((target("pclmul,sse4.1"))) uint32_t FoldCrc(uint32_t reg, const uint8_t* p,
                                                          size_t len) {
  const __m128i fold4 = _mm_set_epi64x(kFold4Hi, kFold4Lo);
  const __m128i fold1 = _mm_set_epi64x(kFold1Hi, kFold1Lo);
  const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);

  __m128i x0 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(static_cast<int>(reg)));
  __m128i x1 = Load(p + 16), x2 = Load(p + 32), x3 = Load(p + 48);
  p += 64;
  len -= 64;
  for (; len >= 64; p += 64, len -= 64) {
    x0 = Fold(x0, fold4, Load(p));
    x1 = Fold(x1, fold4, Load(p + 16));
    x2 = Fold(x2, fold4, Load(p + 32));
    x3 = Fold(x3, fold4, Load(p + 48));
  }
  x0 = Fold(x0, fold1, x1);
  x0 = Fold(x0, fold1, x2);
  x0 = Fold(x0, fold1, x3);
  for (; len >= 16; p += 16, len -= 16) x0 = Fold(x0, fold1, Load(p));

  // 128 -> 64 bits.
  x0 = _mm_xor_si128(_mm_srli_si128(x0, 8), _mm_clmulepi64_si128(x0, fold1, 0x10));
  // 64 -> 32 bits.
  x0 = _mm_xor_si128(_mm_srli_si128(x0, 4), _mm_clmulepi64_si128(_mm_and_si128(x0, mask32),
                                                                 _mm_set_epi64x(0, kFold64), 0x00));
  // Barrett reduction.
  const __m128i barrett = _mm_set_epi64x(kMu, kPoly);
  __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x0, mask32), barrett, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, mask32), barrett, 0x00);
  return static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(x0, t), 1));
}

bool CpuHasClmul() {
  static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return has;
}

#endif

}  // namespace

const uint32_t* Crc32Table() { return kTables[0].data(); }

// Combination. Appending n bytes to a message moves the register through n byte steps; with
// the start value and the final inversion both 0xFFFFFFFF, their effect cancels out, and
//   crc(A B) = crc(A) * x^(8 n) mod P  xor  crc(B),
// computed in the bit-reflected form the register uses (bit 31 stands for x^0). The powers
// x^(2^k) mod P are squared up once; x^(8 n) is their product over the bits of 8 n.
namespace {

constexpr uint32_t kPolyReflected = 0xEDB88320u;

// a * b mod P, both in reflected form.
constexpr uint32_t MultiplyModP(uint32_t a, uint32_t b) {
  uint32_t product = 0;
  for (uint32_t bit = 0x80000000u; bit != 0; bit >>= 1) {
    if (a & bit) product ^= b;
    b = (b & 1) ? (b >> 1) ^ kPolyReflected : b >> 1;  // b * x
  }
  return product;
}

// x^(2^k) mod P for k = 0..63.
constexpr std::array<uint32_t, 64> MakePowers() {
  std::array<uint32_t, 64> p{};
  p[0] = 0x40000000u;  // x^1
  for (size_t k = 1; k < p.size(); ++k) p[k] = MultiplyModP(p[k - 1], p[k - 1]);
  return p;
}

constexpr std::array<uint32_t, 64> kPowers = MakePowers();

}  // namespace

uint32_t Crc32Combine(uint32_t crcFirst, uint32_t crcSecond, uint64_t lengthSecond) {
  // x^(8 n) = x^(n * 2^3): the bits of n pick powers from k = 3 on.
  uint32_t shift = 0x80000000u;  // x^0
  for (size_t k = 3; lengthSecond != 0 && k < kPowers.size(); ++k, lengthSecond >>= 1)
    if (lengthSecond & 1) shift = MultiplyModP(shift, kPowers[k]);
  return MultiplyModP(crcFirst, shift) ^ crcSecond;
}

uint32_t UpdateCrc32RegisterPortable(uint32_t reg, const void* data, size_t count) {
  auto* p = static_cast<const uint8_t*>(data);
  while (count >= 16) {
    uint32_t w0, w1, w2, w3;
    std::memcpy(&w0, p, 4);
    std::memcpy(&w1, p + 4, 4);
    std::memcpy(&w2, p + 8, 4);
    std::memcpy(&w3, p + 12, 4);
    w0 ^= reg;
    reg = kTables[15][w0 & 0xFF] ^ kTables[14][(w0 >> 8) & 0xFF] ^ kTables[13][(w0 >> 16) & 0xFF] ^
          kTables[12][w0 >> 24] ^ kTables[11][w1 & 0xFF] ^ kTables[10][(w1 >> 8) & 0xFF] ^
          kTables[9][(w1 >> 16) & 0xFF] ^ kTables[8][w1 >> 24] ^ kTables[7][w2 & 0xFF] ^
          kTables[6][(w2 >> 8) & 0xFF] ^ kTables[5][(w2 >> 16) & 0xFF] ^ kTables[4][w2 >> 24] ^
          kTables[3][w3 & 0xFF] ^ kTables[2][(w3 >> 8) & 0xFF] ^ kTables[1][(w3 >> 16) & 0xFF] ^
          kTables[0][w3 >> 24];
    p += 16;
    count -= 16;
  }
  while (count--) reg = kTables[0][(reg ^ *p++) & 0xFF] ^ (reg >> 8);
  return reg;
}

uint32_t UpdateCrc32Register(uint32_t reg, const void* data, size_t count) {
#if defined(__x86_64__)
  if (count >= kFoldMinimum && CpuHasClmul()) {
    const size_t folded = count & ~size_t{15};
    reg = FoldCrc(reg, static_cast<const uint8_t*>(data), folded);
    data = static_cast<const uint8_t*>(data) + folded;
    count -= folded;
  }
#endif
  return UpdateCrc32RegisterPortable(reg, data, count);
}
