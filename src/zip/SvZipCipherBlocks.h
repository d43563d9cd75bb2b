// The traditional ZIP cipher's building blocks, shared by its byte-by-byte loops, its staged
// encryption and the side-by-side decryption of many runs: the keys' constants and step, the
// keystream byte and its table, and on x86-64 the AVX2 pieces (CRC-32 nibble tables, 16x16
// byte transposes, the keystream of 16-bit words). For the cipher's own files only.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace sv_cipher {

inline constexpr uint32_t kKey0 = 0x12345678;
inline constexpr uint32_t kKey1 = 0x23456789;
inline constexpr uint32_t kKey2 = 0x34567890;
inline constexpr uint32_t kKey1Multiplier = 134775813;  // 0x08088405

inline void UpdateKeys(uint32_t& k0, uint32_t& k1, uint32_t& k2, const uint32_t* table,
                       uint8_t plain) {
  k0 = table[(k0 ^ plain) & 0xFF] ^ (k0 >> 8);
  k1 = (k1 + (k0 & 0xFF)) * kKey1Multiplier + 1;
  k2 = table[(k2 ^ (k1 >> 24)) & 0xFF] ^ (k2 >> 8);
}

constexpr uint8_t KeystreamByte(uint32_t k2) {
  const uint32_t t = (k2 & 0xFFFF) | 2;
  return static_cast<uint8_t>((t * (t ^ 1)) >> 8);
}

// The keystream byte for every value of bits 2..15 of key 2.
inline constexpr int kKeystreamShift = 2;
inline constexpr uint32_t kKeystreamMask = 0x3FFF;
struct TKeystreamTable {
  uint8_t bytes[kKeystreamMask + 1];
  constexpr TKeystreamTable() : bytes() {
    for (uint32_t x = 0; x <= kKeystreamMask; ++x) bytes[x] = KeystreamByte(x << kKeystreamShift);
  }
};
inline constexpr TKeystreamTable kKeystream;

#if defined(__x86_64__)

#define SV_AVX2 __attribute__((target("avx2")))

// One bit of a CRC-32 register step fed with zeros.
constexpr uint32_t CrcZeroBit(uint32_t v) { return (v & 1) ? (v >> 1) ^ 0xEDB88320u : v >> 1; }

// Byte k of the CRC-32 table entry of every low nibble n and every high nibble n << 4.
struct TCrcNibbleTables {
  alignas(16) uint8_t low[4][16];
  alignas(16) uint8_t high[4][16];
  constexpr TCrcNibbleTables() : low(), high() {
    for (uint32_t n = 0; n < 16; ++n) {
      uint32_t lo = n, hi = n << 4;
      for (int bit = 0; bit < 8; ++bit) {
        lo = CrcZeroBit(lo);
        hi = CrcZeroBit(hi);
      }
      for (int k = 0; k < 4; ++k) {
        low[k][n] = static_cast<uint8_t>(lo >> (8 * k));
        high[k][n] = static_cast<uint8_t>(hi >> (8 * k));
      }
    }
  }
};
inline constexpr TCrcNibbleTables kCrcNibbles;

SV_AVX2 inline __m256i LoadTwoRows(const uint8_t* low, const uint8_t* high) {
  return _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
}

// Transposes the 16x16 bytes in each 128-bit half of `r`. One round of interleaving row k with
// row k + 8 (k < 8) moves the byte at (row, column) to where the 8 bits row:column, rotated
// left by one, point; after four rounds row and column have swapped. The loops are unrolled so
// that the rows stay in registers.
SV_AVX2 inline void InterleaveRows(const __m256i (&r)[16], __m256i (&t)[16]) {
#pragma GCC unroll 8
  for (int k = 0; k < 8; ++k) {
    t[2 * k] = _mm256_unpacklo_epi8(r[k], r[k + 8]);
    t[2 * k + 1] = _mm256_unpackhi_epi8(r[k], r[k + 8]);
  }
}

SV_AVX2 inline void Transpose16(__m256i (&r)[16]) {
  __m256i t[16];
  InterleaveRows(r, t);
  InterleaveRows(t, r);
  InterleaveRows(r, t);
  InterleaveRows(t, r);
}

// The keystream bytes of the key 2 low words in `word` (16-bit lanes).
SV_AVX2 inline __m256i KeystreamWords(__m256i word) {
  const __m256i t = _mm256_or_si256(word, _mm256_set1_epi16(2));
  return _mm256_srli_epi16(_mm256_mullo_epi16(t, _mm256_xor_si256(t, _mm256_set1_epi16(1))), 8);
}

inline bool CpuHasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

#endif  // __x86_64__

}  // namespace sv_cipher
