// The traditional ZIP cipher and the encrypting stream.
//
// Each byte runs through three keys: key 0 is a CRC-32 register fed with the plaintext, key 1
// a linear congruential step over key 0's low byte, key 2 a CRC-32 register fed with key 1's
// high byte; the keystream byte comes from key 2. The chain is serial by nature, so the bulk
// loop keeps the keys in registers and shortens the two CRC chains, which bound its speed:
// instead of taking the next table index from the new register (load, xor, then extract the
// low byte), it takes it from a table of the entries' low bytes, xor-ed with bits the previous
// step already knows, so each step waits for one byte load and one xor only. The keystream
// byte depends on bits 2..15 of key 2 alone (bits 0 and 1 cancel in t * (t ^ 1)), so it comes
// from a 16 KiB table. Results are byte for byte those of the plain formulas.
//
// Encryption knows its whole input up front, so long runs are cut into lanes that advance side
// by side instead (the staged encryption below, on CPUs with AVX2); the byte-by-byte loop does
// short runs and the tails.
//
// Decryption cannot be cut so: each plaintext byte is known only once it is decrypted. What the
// archive check decrypts comes as many independent runs instead, which DecodeRuns takes side by
// side (SvZipDecodeRuns.cpp). The pieces both share are in SvZipCipherBlocks.h.
#include "zip/SvDfCryS.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/Crc32.h"
#include "platform/Exceptions.h"
#include "platform/Random.h"
#include "zip/SvZipCipherBlocks.h"
#include "zip/SvZipFmt.h"

using namespace sv_cipher;

namespace {

constexpr int kRandomHeaderBytes = 10;

// The low bytes of the CRC-32 table entries, as a table of their own so that a step can load
// one without waiting for the whole entry (and so the compiler keeps the two apart).
const uint8_t* CrcLowBytes() {
  static const auto table = [] {
    std::array<uint8_t, 256> low{};
    const uint32_t* crc = Crc32Table();
    for (int i = 0; i < 256; ++i) low[i] = static_cast<uint8_t>(crc[i]);
    return low;
  }();
  return table.data();
}

// Encrypts `count` bytes from `in` to `out` (the same buffer or disjoint ones) one after the
// other and moves the keys on. The next plaintext byte is read before the current ciphertext
// byte is written.
void EncodeRunSerial(uint32_t (&keys)[3], const uint8_t* in, uint8_t* out, size_t count) {
  if (count == 0) return;
  const uint32_t* table = Crc32Table();
  const uint8_t* low = CrcLowBytes();
  const uint8_t* keystream = kKeystream.bytes;
  uint32_t k0 = keys[0], k1 = keys[1], k2 = keys[2];
  uint32_t plain = in[0];
  uint32_t index0 = (k0 ^ plain) & 0xFF;  // key 0's next table index
  uint32_t low2 = k2 & 0xFF;              // key 2's low byte
  for (size_t i = 0; i + 1 < count; ++i) {
    const uint32_t next = in[i + 1];
    out[i] = static_cast<uint8_t>(plain ^ keystream[(k2 >> kKeystreamShift) & kKeystreamMask]);
    const uint32_t shifted0 = k0 >> 8;
    const uint32_t entryLow0 = low[index0];
    k0 = table[index0] ^ shifted0;
    index0 = entryLow0 ^ ((shifted0 ^ next) & 0xFF);
    k1 = (k1 + (entryLow0 ^ (shifted0 & 0xFF))) * kKey1Multiplier + 1;
    const uint32_t index2 = low2 ^ (k1 >> 24);
    const uint32_t shifted2 = k2 >> 8;
    k2 = table[index2] ^ shifted2;
    low2 = low[index2] ^ (shifted2 & 0xFF);
    plain = next;
  }
  out[count - 1] =
      static_cast<uint8_t>(plain ^ keystream[(k2 >> kKeystreamShift) & kKeystreamMask]);
  UpdateKeys(k0, k1, k2, table, static_cast<uint8_t>(plain));
  keys[0] = k0;
  keys[1] = k1;
  keys[2] = k2;
}

// ---- Staged encryption ------------------------------------------------------------------------
//
// Every plaintext byte is known up front, so the serial chain can be cut. A block is split into
// 32 lanes of `steps` bytes each, and the keys run over all lanes side by side, one stage per
// key, a SIMD register holding one byte (or word) of every lane; each stage is bound by how many
// operations it takes, not by how long one waits for the last:
// - key 0: the register at each lane's start is the CRC-32 register update over the lanes
//   before it (the bulk CRC routine); from there the 32 registers step together. A CRC-32 step
//   is linear, so the table entry of a byte is the entry of its low nibble xor that of its high
//   nibble, and each byte of an entry comes from a 16-entry table: one byte shuffle per vector
//   of lanes. The registers are kept as four vectors, one per byte ("byte planes").
// - key 1: k' = (k + b) * M + 1 has the closed form k_n = M^n (k_0 + sum_{i<n} M^-i b_i) + C_n
//   with C_n = sum_{i<n} M^i (M is odd, so M^-1 exists modulo 2^32). The prefix sums are
//   additions, so no step waits on a multiplication; the lane starts follow one from the other
//   through the same formula.
// - key 2: like key 0, fed with key 1's high bytes; its lane starts come from the CRC-32 update
//   over those bytes put back in order. The keystream byte is bits 8..15 of the 16-bit product
//   t * (t ^ 1), t = key 2's low word | 2.
// Bytes move between the lanes' order and the side-by-side order by 16x16 transposes.
// Without AVX2 the byte-by-byte loop does everything: done one byte at a time in plain code,
// the stages cost more operations than the serial loop does.

#if defined(__x86_64__)

constexpr int kLanes = 32;
constexpr size_t kTile = 16;                        // lane lengths are a multiple of this
constexpr size_t kMaxSteps = 128;                   // bytes per lane in one block
constexpr size_t kMinStagedCount = kLanes * kTile;  // shorter runs go byte by byte

// M^j, M^-j and C_j = M^0 + ... + M^(j-1) for the key 1 steps of one block.
struct TKey1Powers {
  uint32_t power[kMaxSteps + 1];
  uint32_t inverse[kMaxSteps];
  uint32_t sum[kMaxSteps + 1];
  constexpr TKey1Powers() : power(), inverse(), sum() {
    uint32_t inv = kKey1Multiplier;  // Newton's iteration doubles the correct low bits each time
    for (int i = 0; i < 5; ++i) inv *= 2 - kKey1Multiplier * inv;
    power[0] = 1;
    inverse[0] = 1;
    sum[0] = 0;
    for (size_t j = 1; j <= kMaxSteps; ++j) {
      power[j] = power[j - 1] * kKey1Multiplier;
      sum[j] = sum[j - 1] + power[j - 1];
      if (j < kMaxSteps) inverse[j] = inverse[j - 1] * inv;
    }
  }
};
constexpr TKey1Powers kKey1Powers;
static_assert(kKey1Powers.power[1] * kKey1Powers.inverse[1] == 1);

// Moves a CRC-32 register through kMaxSteps zero bytes: a linear map, one table per byte of
// the register.
struct TCrcSkipTable {
  uint32_t entry[4][256];
  constexpr TCrcSkipTable() : entry() {
    uint32_t basis[32] = {};
    for (int bit = 0; bit < 32; ++bit) {
      uint32_t v = uint32_t{1} << bit;
      for (size_t n = 0; n < 8 * kMaxSteps; ++n) v = CrcZeroBit(v);
      basis[bit] = v;
    }
    for (int k = 0; k < 4; ++k)
      for (int b = 0; b < 256; ++b)
        for (int bit = 0; bit < 8; ++bit)
          if (b & (1 << bit)) entry[k][b] ^= basis[8 * k + bit];
  }
  constexpr uint32_t Skip(uint32_t reg) const {
    return entry[0][reg & 0xFF] ^ entry[1][(reg >> 8) & 0xFF] ^ entry[2][(reg >> 16) & 0xFF] ^
           entry[3][reg >> 24];
  }
};
constexpr TCrcSkipTable kCrcSkip;

// The CRC-32 register at the start of each lane and after the last, from `first` and the lanes'
// bytes (each lane's `steps` bytes in a row). For full blocks the lanes are updated from zero
// independently of each other and joined by skipping, since update(r, data) =
// skip(r) xor update(0, data); a short block goes from one lane to the next.
void LaneStarts(uint32_t first, const uint8_t* lanes, size_t steps,
                uint32_t (&starts)[kLanes + 1]) {
  starts[0] = first;
  if (steps == kMaxSteps) {
    for (int l = 0; l < kLanes; ++l)
      starts[l + 1] = kCrcSkip.Skip(starts[l]) ^ UpdateCrc32Register(0, lanes + l * steps, steps);
  } else {
    for (int l = 0; l < kLanes; ++l)
      starts[l + 1] = UpdateCrc32Register(starts[l], lanes + l * steps, steps);
  }
}

// Lanes in a row (lane l's `steps` bytes at lanes + l * steps) to side by side (byte l of
// `side[j]` is lane l's byte j).
SV_AVX2 void LanesToSideBySide(const uint8_t* lanes, uint8_t (*side)[kLanes], size_t steps) {
  for (size_t j0 = 0; j0 < steps; j0 += kTile) {
    __m256i r[16];
#pragma GCC unroll 16
    for (int l = 0; l < 16; ++l)
      r[l] = LoadTwoRows(lanes + l * steps + j0, lanes + (l + 16) * steps + j0);
    Transpose16(r);
#pragma GCC unroll 16
    for (int j = 0; j < 16; ++j)
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(side[j0 + j]), r[j]);
  }
}

// The way back.
SV_AVX2 void SideBySideToLanes(const uint8_t (*side)[kLanes], uint8_t* lanes, size_t steps) {
  for (size_t j0 = 0; j0 < steps; j0 += kTile) {
    __m256i r[16];
#pragma GCC unroll 16
    for (int j = 0; j < 16; ++j)
      r[j] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(side[j0 + j]));
    Transpose16(r);
#pragma GCC unroll 16
    for (int l = 0; l < 16; ++l) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes + l * steps + j0),
                       _mm256_castsi256_si128(r[l]));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes + (l + 16) * steps + j0),
                       _mm256_extracti128_si256(r[l], 1));
    }
  }
}

// The 32 CRC-32 registers of the lanes as byte planes, and the nibble tables of a step.
struct TCrcLanes {
  __m256i plane[4];
  __m256i low[4], high[4];

  SV_AVX2 explicit TCrcLanes(const uint32_t* registers) {
    alignas(32) uint8_t bytes[4][kLanes];
    for (int l = 0; l < kLanes; ++l)
      for (int k = 0; k < 4; ++k) bytes[k][l] = static_cast<uint8_t>(registers[l] >> (8 * k));
    for (int k = 0; k < 4; ++k) {
      plane[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes[k]));
      low[k] = _mm256_broadcastsi128_si256(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(kCrcNibbles.low[k])));
      high[k] = _mm256_broadcastsi128_si256(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(kCrcNibbles.high[k])));
    }
  }

  // Feeds one byte to every register.
  SV_AVX2 void Step(__m256i input) {
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i x = _mm256_xor_si256(plane[0], input);
    const __m256i lo = _mm256_and_si256(x, nibble);
    const __m256i hi = _mm256_and_si256(_mm256_srli_epi16(x, 4), nibble);
    plane[0] = _mm256_xor_si256(plane[1], Entry(0, lo, hi));
    plane[1] = _mm256_xor_si256(plane[2], Entry(1, lo, hi));
    plane[2] = _mm256_xor_si256(plane[3], Entry(2, lo, hi));
    plane[3] = Entry(3, lo, hi);
  }

  // Byte k of the table entries of the bytes whose nibbles are `lo` and `hi`.
  SV_AVX2 __m256i Entry(int k, __m256i lo, __m256i hi) const {
    return _mm256_xor_si256(_mm256_shuffle_epi8(low[k], lo), _mm256_shuffle_epi8(high[k], hi));
  }
};

// The 32 bytes of `bytes` as four vectors of eight 32-bit lanes, in order.
SV_AVX2 inline void WidenLanes(__m256i bytes, __m256i (&words)[4]) {
  const __m128i low = _mm256_castsi256_si128(bytes), high = _mm256_extracti128_si256(bytes, 1);
  words[0] = _mm256_cvtepu8_epi32(low);
  words[1] = _mm256_cvtepu8_epi32(_mm_srli_si128(low, 8));
  words[2] = _mm256_cvtepu8_epi32(high);
  words[3] = _mm256_cvtepu8_epi32(_mm_srli_si128(high, 8));
}

// Encrypts one block of kLanes * `steps` bytes (`steps` a multiple of kTile, at most kMaxSteps).
SV_AVX2 void EncodeBlockAvx2(uint32_t (&keys)[3], const uint8_t* in, uint8_t* out, size_t steps) {
  alignas(32) uint8_t plain[kMaxSteps][kLanes];
  alignas(32) uint8_t cipher[kMaxSteps][kLanes];
  alignas(32) uint32_t sums[kMaxSteps][kLanes];
  alignas(32) uint8_t high[kMaxSteps][kLanes];
  alignas(32) uint8_t highInOrder[kMaxSteps * kLanes];
  uint32_t starts[kLanes + 1];

  // Key 0.
  LaneStarts(keys[0], in, steps, starts);
  keys[0] = starts[kLanes];
  LanesToSideBySide(in, plain, steps);

  // Key 0's low bytes, and with each the prefix sums of key 1's closed form.
  {
    TCrcLanes key0(starts);
    __m256i sum[4] = {};
    for (size_t j = 0; j < steps; ++j) {
      key0.Step(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(plain[j])));
      __m256i low[4];
      WidenLanes(key0.plane[0], low);
      const __m256i weight = _mm256_set1_epi32(static_cast<int>(kKey1Powers.inverse[j]));
      for (int q = 0; q < 4; ++q) {
        sum[q] = _mm256_add_epi32(sum[q], _mm256_mullo_epi32(weight, low[q]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums[j] + 8 * q), sum[q]);
      }
    }
  }

  // Key 1: the lane starts, then k_(j+1) = M^(j+1) (k_0 + sum_j) + C_(j+1).
  {
    starts[0] = keys[1];
    for (int l = 0; l < kLanes; ++l)
      starts[l + 1] =
          kKey1Powers.power[steps] * (starts[l] + sums[steps - 1][l]) + kKey1Powers.sum[steps];
    keys[1] = starts[kLanes];
    __m256i start[4];
    for (int q = 0; q < 4; ++q)
      start[q] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(starts + 8 * q));
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    for (size_t j = 0; j < steps; ++j) {
      const __m256i power = _mm256_set1_epi32(static_cast<int>(kKey1Powers.power[j + 1]));
      const __m256i constant = _mm256_set1_epi32(static_cast<int>(kKey1Powers.sum[j + 1]));
      __m256i top[4];
      for (int q = 0; q < 4; ++q) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sums[j] + 8 * q));
        const __m256i k =
            _mm256_add_epi32(_mm256_mullo_epi32(power, _mm256_add_epi32(start[q], s)), constant);
        top[q] = _mm256_srli_epi32(k, 24);
      }
      // The packs work within 128-bit halves; the permutation puts the lanes back in order.
      const __m256i packed = _mm256_packus_epi16(_mm256_packus_epi32(top[0], top[1]),
                                                 _mm256_packus_epi32(top[2], top[3]));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(high[j]),
                          _mm256_permutevar8x32_epi32(packed, order));
    }
  }

  // Key 2 and the keystream.
  SideBySideToLanes(high, highInOrder, steps);
  LaneStarts(keys[2], highInOrder, steps, starts);
  keys[2] = starts[kLanes];
  {
    TCrcLanes key2(starts);
    for (size_t j = 0; j < steps; ++j) {
      const __m256i k =
          _mm256_packus_epi16(KeystreamWords(_mm256_unpacklo_epi8(key2.plane[0], key2.plane[1])),
                              KeystreamWords(_mm256_unpackhi_epi8(key2.plane[0], key2.plane[1])));
      _mm256_storeu_si256(
          reinterpret_cast<__m256i*>(cipher[j]),
          _mm256_xor_si256(k, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(plain[j]))));
      key2.Step(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(high[j])));
    }
  }
  SideBySideToLanes(cipher, out, steps);
}

#endif  // __x86_64__

// Encrypts `count` bytes from `in` to `out` (the same buffer or disjoint ones) and moves the
// keys on: in blocks of lanes where the CPU can, the rest byte by byte.
void EncodeRun(uint32_t (&keys)[3], const uint8_t* in, uint8_t* out, size_t count) {
#if defined(__x86_64__)
  if (count >= kMinStagedCount && CpuHasAvx2()) {
    while (count >= kMinStagedCount) {
      const size_t steps = std::min(kMaxSteps, count / kLanes / kTile * kTile);
      EncodeBlockAvx2(keys, in, out, steps);
      in += kLanes * steps;
      out += kLanes * steps;
      count -= kLanes * steps;
    }
  }
#endif
  EncodeRunSerial(keys, in, out, count);
}

}  // namespace

// ---- TSvZipEncryptEngine ----------------------------------------------------------------------

TSvZipEncryptEngine::TSvZipEncryptEngine(TSvRandomSource random) : FRandom(std::move(random)) {
  if (!FRandom) FRandom = SecureRandomBytes;
}

void TSvZipEncryptEngine::InitializeKeys(const std::string& aPassphrase) {
  FState[0] = kKey0;
  FState[1] = kKey1;
  FState[2] = kKey2;
  const uint32_t* table = Crc32Table();
  for (char c : aPassphrase)
    UpdateKeys(FState[0], FState[1], FState[2], table, static_cast<uint8_t>(c));
}

uint8_t TSvZipEncryptEngine::EncodeByte(uint8_t plain) {
  const uint8_t cipher = plain ^ KeystreamByte(FState[2]);
  UpdateKeys(FState[0], FState[1], FState[2], Crc32Table(), plain);
  return cipher;
}

void TSvZipEncryptEngine::CreateHeader(TSvZipEncryptHeader& aHeader, const std::string& aPassphrase,
                                       uint32_t aCheckValue) {
  SvAssert(!aPassphrase.empty(), "TSvZipEncryptEngine.CreateHeader: need a passphrase");
  uint8_t random[kRandomHeaderBytes];
  FRandom(random, sizeof random);
  TSvZipEncryptHeader header{};
  InitializeKeys(aPassphrase);
  for (int i = 0; i < kRandomHeaderBytes; ++i) header[i] = EncodeByte(random[i]);
  // The random bytes are encrypted a second time with fresh keys; the data continues from
  // the state this leaves.
  InitializeKeys(aPassphrase);
  for (int i = 0; i < kRandomHeaderBytes; ++i) header[i] = EncodeByte(header[i]);
  header[10] = EncodeByte(static_cast<uint8_t>(aCheckValue >> 16));
  header[11] = EncodeByte(static_cast<uint8_t>(aCheckValue >> 24));
  std::memset(random, 0, sizeof random);
  FReady = true;
  aHeader = header;
}

uint8_t TSvZipEncryptEngine::Encode(uint8_t aCh) {
  SvAssert(FReady, "TSvZipEncryptEngine.Encode: must call CreateHeader first");
  return EncodeByte(aCh);
}

void TSvZipEncryptEngine::EncodeBuffer(void* aBuffer, size_t aCount) {
  EncodeBuffer(aBuffer, aBuffer, aCount);
}

void TSvZipEncryptEngine::EncodeBuffer(const void* aSource, void* aTarget, size_t aCount) {
  SvAssert(FReady, "TSvZipEncryptEngine.EncodeBuffer: must call CreateHeader first");
  EncodeRun(FState, static_cast<const uint8_t*>(aSource), static_cast<uint8_t*>(aTarget), aCount);
}

// ---- TSvZipDecryptEngine ----------------------------------------------------------------------

bool TSvZipDecryptEngine::Start(const uint8_t (&header)[12], const std::string& aPassphrase,
                                uint8_t checkByte) {
  FState[0] = kKey0;
  FState[1] = kKey1;
  FState[2] = kKey2;
  const uint32_t* table = Crc32Table();
  for (char c : aPassphrase)
    UpdateKeys(FState[0], FState[1], FState[2], table, static_cast<uint8_t>(c));
  uint8_t last = 0;
  for (uint8_t c : header) {
    last = c ^ KeystreamByte(FState[2]);
    UpdateKeys(FState[0], FState[1], FState[2], table, last);
  }
  return last == checkByte;
}

void TSvZipDecryptEngine::DecodeBuffer(void* aBuffer, size_t aCount) {
  // Each plaintext byte drives the keys, so decryption is as serial as encryption.
  auto* p = static_cast<uint8_t*>(aBuffer);
  const uint32_t* table = Crc32Table();
  uint32_t k0 = FState[0], k1 = FState[1], k2 = FState[2];
  for (size_t i = 0; i < aCount; ++i) {
    const uint8_t plain = p[i] ^ kKeystream.bytes[(k2 >> kKeystreamShift) & kKeystreamMask];
    p[i] = plain;
    UpdateKeys(k0, k1, k2, table, plain);
  }
  FState[0] = k0;
  FState[1] = k1;
  FState[2] = k2;
}

// ---- TSvDfEncryptStream -----------------------------------------------------------------------

TSvDfEncryptStream::TSvDfEncryptStream(TStream* aStream, uint32_t aCheckValue,
                                       const std::string& aPassphrase, TSvRandomSource random)
    : FEngine(std::make_unique<TSvZipEncryptEngine>(std::move(random))),
      FStream(aStream) {
  TSvZipEncryptHeader header;
  FEngine->CreateHeader(header, aPassphrase, aCheckValue);
  FStream->WriteBuffer(header.data(), kEncryptionHeaderSize);
}

int64_t TSvDfEncryptStream::Read(void*, int64_t) {
  SvAssert(false, "TSvDfEncryptStream.Read: the stream is write-only");
  return 0;
}

int64_t TSvDfEncryptStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  if (static_cast<uint64_t>(count) > FBuffer.size()) {
    FBuffer.clear();
    FBuffer.shrink_to_fit();
    FBuffer.resize(static_cast<size_t>(count));
  }
  // Encrypted up to each checkpoint, where the keys are noted, then on.
  const auto* in = static_cast<const uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count) {
    const int64_t toCheckpoint =
        kSvZipCipherCheckpointBytes - FWritten % kSvZipCipherCheckpointBytes;
    const int64_t n = std::min(count - done, toCheckpoint);
    FEngine->EncodeBuffer(in + done, FBuffer.data() + done, static_cast<size_t>(n));
    done += n;
    FWritten += n;
    if (n == toCheckpoint) FCheckpoints.push_back(FEngine->Keys());
  }
  FStream->WriteBuffer(FBuffer.data(), count);
  return count;
}

int64_t TSvDfEncryptStream::Seek(int64_t offset, TSeekOrigin origin) {
  return FStream->Seek(offset, origin);
}
