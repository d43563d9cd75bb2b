// Decrypting many independent runs of the traditional ZIP cipher at once, for the archive
// check: side by side in the lanes of AVX2 vectors where the CPU has them, four runs
// interleaved elsewhere.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/Crc32.h"
#include "zip/SvDfCryS.h"
#include "zip/SvZipCipherBlocks.h"

using namespace sv_cipher;

namespace {

// ---- Decrypting many runs ---------------------------------------------------------------------
//
// Decryption cannot be cut like encryption: a byte's plaintext, which drives the keys, is known
// only once the byte is decrypted. Independent runs can still go side by side.
//
// Portable path: four runs interleaved, byte by byte; their chains overlap in the processor.
//
// AVX2 path: runs take the lanes of groups of 32, and each step decrypts one byte of every lane
// of a group. Keys 0 and 2 are kept as byte planes and stepped with nibble shuffles as in the
// staged encryption; key 1 is four vectors of eight 32-bit words, in the order that widening
// key 0's low bytes with in-lane unpacks gives and that packing key 1's high bytes undoes, so no
// lane crosses a 128-bit half. One step of a group is a long chain (shuffles, a multiplication,
// the keystream's product) but few operations for 32 bytes, so two groups go at once when there
// are runs enough to fill more than one. A group works a tile of 16 bytes per lane at a time:
// each lane's next 16 bytes are loaded and transposed into 16 vectors of one byte per lane,
// decrypted, transposed back and stored. Between tiles, a run with less than a tile left leaves
// its lane, which takes the next run; idle lanes work on a scratch buffer. What the lanes leave
// (runs shorter than a tile, the last bytes of each run, and the runs still going once too few
// are left to be worth a group) goes to the portable path from the keys reached.

// A run being decrypted, and how far: `Run->Keys` are the keys at byte `Done`.
struct TDecodeLane {
  TSvZipDecodeRun* Run;
  size_t Done;
};

// Decrypts the next `count` bytes of each of `Lanes` runs, one step of every run in turn.
template <size_t Lanes>
void DecodeLanes(TDecodeLane* lanes, size_t count) {
  const uint32_t* table = Crc32Table();
  uint32_t k0[Lanes], k1[Lanes], k2[Lanes];
  uint8_t* data[Lanes];
  for (size_t j = 0; j < Lanes; ++j) {
    const TSvZipCipherKeys& keys = lanes[j].Run->Keys;
    k0[j] = keys.Key[0];
    k1[j] = keys.Key[1];
    k2[j] = keys.Key[2];
    data[j] = lanes[j].Run->Data + lanes[j].Done;
  }
  for (size_t i = 0; i < count; ++i) {
    for (size_t j = 0; j < Lanes; ++j) {
      const uint8_t plain =
          data[j][i] ^ kKeystream.bytes[(k2[j] >> kKeystreamShift) & kKeystreamMask];
      data[j][i] = plain;
      UpdateKeys(k0[j], k1[j], k2[j], table, plain);
    }
  }
  for (size_t j = 0; j < Lanes; ++j) {
    lanes[j].Run->Keys = {{k0[j], k1[j], k2[j]}};
    lanes[j].Done += count;
  }
}

// Four chains in flight keep the processor's table loads and multiplications busy; more would
// not fit its registers.
constexpr size_t kMaxLanes = 4;

// Decrypts the rest of every run `pending(i)`, i < count (each from its `Done` on), four at a
// time.
template <typename TPending>
void DecodeInterleaved(TPending pending, size_t count) {
  TDecodeLane lanes[kMaxLanes];
  size_t active = 0;
  size_t next = 0;
  for (;;) {
    // Every lane that finished its run takes the next one.
    for (size_t j = 0; j < active;) {
      if (lanes[j].Done == lanes[j].Run->Count)
        lanes[j] = lanes[--active];
      else
        ++j;
    }
    while (active < kMaxLanes && next < count) {
      const TDecodeLane lane = pending(next++);
      if (lane.Done < lane.Run->Count) lanes[active++] = lane;
    }
    if (active == 0) return;
    // All lanes go together as far as the nearest end of a run.
    size_t step = SIZE_MAX;
    for (size_t j = 0; j < active; ++j) step = std::min(step, lanes[j].Run->Count - lanes[j].Done);
    switch (active) {
      case 1: DecodeLanes<1>(lanes, step); break;
      case 2: DecodeLanes<2>(lanes, step); break;
      case 3: DecodeLanes<3>(lanes, step); break;
      default: DecodeLanes<4>(lanes, step); break;
    }
  }
}

#if defined(__x86_64__)

constexpr size_t kGroupLanes = 32;
constexpr size_t kMaxGroups = 2;
constexpr size_t kDecodeTile = 16;
constexpr size_t kMaxTilesAtOnce = 64;  // tiles between two looks at the lanes
// With fewer runs going than this, one group is no faster than the portable path (a group
// costs the same whatever number of its lanes work: 10 runs make it 1.4 times as fast, 16
// twice).
constexpr size_t kMinGroupLanes = 8;

// A group's keys between tiles and where each lane's next tile lies.
struct TDecodeGroup {
  uint8_t Key0[4][kGroupLanes];  // byte k of key 0 of every lane
  uint8_t Key2[4][kGroupLanes];
  uint32_t Key1[kGroupLanes];  // in the order of Key1Slot
  uint8_t* Data[kGroupLanes];
};

// Where lane `l`'s key 1 lies: word (l / 16) * 4 + l % 4 of vector (l % 16) / 4.
constexpr size_t Key1Slot(size_t l) { return (l % 16) / 4 * 8 + l / 16 * 4 + l % 4; }

TSvZipCipherKeys LaneKeys(const TDecodeGroup& g, size_t l) {
  TSvZipCipherKeys keys;
  for (int k = 0; k < 4; ++k) {
    keys.Key[0] |= uint32_t{g.Key0[k][l]} << (8 * k);
    keys.Key[2] |= uint32_t{g.Key2[k][l]} << (8 * k);
  }
  keys.Key[1] = g.Key1[Key1Slot(l)];
  return keys;
}

void SetLaneKeys(TDecodeGroup& g, size_t l, const TSvZipCipherKeys& keys) {
  for (int k = 0; k < 4; ++k) {
    g.Key0[k][l] = static_cast<uint8_t>(keys.Key[0] >> (8 * k));
    g.Key2[k][l] = static_cast<uint8_t>(keys.Key[2] >> (8 * k));
  }
  g.Key1[Key1Slot(l)] = keys.Key[1];
}

SV_AVX2 inline __m256i LoadVector(const void* p) {
  return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}
SV_AVX2 inline void StoreVector(void* p, __m256i v) {
  _mm256_storeu_si256(static_cast<__m256i*>(p), v);
}

// The keys of one group in registers.
struct TGroupKeys {
  __m256i key0[4], key1[4], key2[4];
};

// The nibble tables of a CRC-32 step (see TCrcNibbleTables), shared by keys 0 and 2.
struct TNibbleTables {
  __m256i low[4], high[4];
};

// Byte k of the CRC-32 table entries of the bytes whose nibbles are `lo` and `hi`.
SV_AVX2 inline __m256i CrcEntry(const TNibbleTables& t, int k, __m256i lo, __m256i hi) {
  return _mm256_xor_si256(_mm256_shuffle_epi8(t.low[k], lo), _mm256_shuffle_epi8(t.high[k], hi));
}

// Feeds one byte to each of the CRC-32 registers in `plane`.
SV_AVX2 inline void CrcStep(__m256i (&plane)[4], __m256i input, const TNibbleTables& t) {
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i x = _mm256_xor_si256(plane[0], input);
  const __m256i lo = _mm256_and_si256(x, nibble);
  const __m256i hi = _mm256_and_si256(_mm256_srli_epi16(x, 4), nibble);
  plane[0] = _mm256_xor_si256(plane[1], CrcEntry(t, 0, lo, hi));
  plane[1] = _mm256_xor_si256(plane[2], CrcEntry(t, 1, lo, hi));
  plane[2] = _mm256_xor_si256(plane[3], CrcEntry(t, 2, lo, hi));
  plane[3] = CrcEntry(t, 3, lo, hi);
}

// Decrypts one byte of every lane of a group and moves its keys on.
SV_AVX2 inline __m256i DecodeStep(TGroupKeys& k, __m256i cipher, const TNibbleTables& t) {
  const __m256i keystream =
      _mm256_packus_epi16(KeystreamWords(_mm256_unpacklo_epi8(k.key2[0], k.key2[1])),
                          KeystreamWords(_mm256_unpackhi_epi8(k.key2[0], k.key2[1])));
  const __m256i plain = _mm256_xor_si256(cipher, keystream);
  CrcStep(k.key0, plain, t);
  // Key 0's low bytes as words: lanes 0-3 and 16-19, 4-7 and 20-23, 8-11 and 24-27, 12-15 and
  // 28-31 (see Key1Slot).
  const __m256i zero = _mm256_setzero_si256();
  const __m256i low16 = _mm256_unpacklo_epi8(k.key0[0], zero);
  const __m256i high16 = _mm256_unpackhi_epi8(k.key0[0], zero);
  const __m256i low[4] = {_mm256_unpacklo_epi16(low16, zero), _mm256_unpackhi_epi16(low16, zero),
                          _mm256_unpacklo_epi16(high16, zero), _mm256_unpackhi_epi16(high16, zero)};
  const __m256i multiplier = _mm256_set1_epi32(static_cast<int>(kKey1Multiplier));
  const __m256i one = _mm256_set1_epi32(1);
  __m256i top[4];
  for (int q = 0; q < 4; ++q) {
    k.key1[q] =
        _mm256_add_epi32(_mm256_mullo_epi32(_mm256_add_epi32(k.key1[q], low[q]), multiplier), one);
    top[q] = _mm256_srli_epi32(k.key1[q], 24);
  }
  // Packing within the halves undoes the widening: the high bytes come out in lane order.
  CrcStep(
      k.key2,
      _mm256_packus_epi16(_mm256_packus_epi32(top[0], top[1]), _mm256_packus_epi32(top[2], top[3])),
      t);
  return plain;
}

// Decrypts `tiles` tiles of every lane of `Groups` groups, in place, and moves the keys and
// data pointers on.
template <size_t Groups>
SV_AVX2 void DecodeTilesAvx2(TDecodeGroup* groups, size_t tiles) {
  TNibbleTables t;
  for (int k = 0; k < 4; ++k) {
    t.low[k] = _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(kCrcNibbles.low[k])));
    t.high[k] = _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(kCrcNibbles.high[k])));
  }
  TGroupKeys keys[Groups];
  for (size_t g = 0; g < Groups; ++g) {
    for (int k = 0; k < 4; ++k) {
      keys[g].key0[k] = LoadVector(groups[g].Key0[k]);
      keys[g].key2[k] = LoadVector(groups[g].Key2[k]);
      keys[g].key1[k] = LoadVector(groups[g].Key1 + 8 * k);
    }
  }
  for (size_t tile = 0; tile < tiles; ++tile) {
    // side[g][j]: byte j of the tile of every lane of group g.
    uint8_t side[Groups][kDecodeTile][kGroupLanes];
    for (size_t g = 0; g < Groups; ++g) {
      uint8_t* const* data = groups[g].Data;
      __m256i r[16];
#pragma GCC unroll 16
      for (size_t l = 0; l < 16; ++l) r[l] = LoadTwoRows(data[l], data[l + 16]);
      Transpose16(r);
#pragma GCC unroll 16
      for (size_t j = 0; j < kDecodeTile; ++j) StoreVector(side[g][j], r[j]);
    }
    for (size_t j = 0; j < kDecodeTile; ++j) {
#pragma GCC unroll 2
      for (size_t g = 0; g < Groups; ++g)
        StoreVector(side[g][j], DecodeStep(keys[g], LoadVector(side[g][j]), t));
    }
    for (size_t g = 0; g < Groups; ++g) {
      uint8_t** data = groups[g].Data;
      __m256i r[16];
#pragma GCC unroll 16
      for (size_t j = 0; j < kDecodeTile; ++j) r[j] = LoadVector(side[g][j]);
      Transpose16(r);
#pragma GCC unroll 16
      for (size_t l = 0; l < 16; ++l) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(data[l]), _mm256_castsi256_si128(r[l]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(data[l + 16]),
                         _mm256_extracti128_si256(r[l], 1));
      }
      for (size_t l = 0; l < kGroupLanes; ++l) data[l] += kDecodeTile;
    }
  }
  for (size_t g = 0; g < Groups; ++g) {
    for (int k = 0; k < 4; ++k) {
      StoreVector(groups[g].Key0[k], keys[g].key0[k]);
      StoreVector(groups[g].Key2[k], keys[g].key2[k]);
      StoreVector(groups[g].Key1 + 8 * k, keys[g].key1[k]);
    }
  }
}

// Decrypts the runs in groups of lanes as far as that pays; the rest of each run that is left,
// from the keys reached (in its Keys), is added to `rest`.
void DecodeGroupsAvx2(TSvZipDecodeRun* runs, size_t count, std::vector<TDecodeLane>& rest) {
  TDecodeGroup groups[kMaxGroups] = {};
  TDecodeLane lanes[kMaxGroups * kGroupLanes] = {};  // Run null: idle
  // Idle lanes all decrypt this; nothing reads the result.
  uint8_t scratch[kMaxTilesAtOnce * kDecodeTile] = {};
  constexpr size_t kAll = kMaxGroups * kGroupLanes;
  auto leave = [&](size_t i) {
    TDecodeLane& lane = lanes[i];
    lane.Run->Keys = LaneKeys(groups[i / kGroupLanes], i % kGroupLanes);
    if (lane.Done < lane.Run->Count) rest.push_back(lane);
    lane.Run = nullptr;
  };
  size_t next = 0;
  for (;;) {
    // Runs with less than a tile left leave their lanes; idle lanes take the next runs.
    size_t active = 0;
    for (size_t i = 0; i < kAll; ++i) {
      if (lanes[i].Run && lanes[i].Run->Count - lanes[i].Done < kDecodeTile) leave(i);
      while (!lanes[i].Run && next < count) {
        TSvZipDecodeRun& run = runs[next++];
        if (run.Count < kDecodeTile) {
          if (run.Count > 0) rest.push_back({&run, 0});
          continue;
        }
        lanes[i] = {&run, 0};
        SetLaneKeys(groups[i / kGroupLanes], i % kGroupLanes, run.Keys);
      }
      if (lanes[i].Run) ++active;
    }
    if (active < kMinGroupLanes) {
      for (size_t i = 0; i < kAll; ++i)
        if (lanes[i].Run) leave(i);
      return;
    }
    // Few enough runs for one group: those in the second move to the first one's idle lanes.
    const size_t groupCount = active > kGroupLanes ? 2 : 1;
    if (groupCount == 1) {
      size_t to = 0;
      for (size_t i = kGroupLanes; i < kAll; ++i) {
        if (!lanes[i].Run) continue;
        while (lanes[to].Run) ++to;
        lanes[to] = lanes[i];
        SetLaneKeys(groups[0], to, LaneKeys(groups[1], i - kGroupLanes));
        lanes[i].Run = nullptr;
      }
    }
    // As many tiles as every run in a lane still has, up to a limit.
    size_t tiles = kMaxTilesAtOnce;
    for (size_t i = 0; i < groupCount * kGroupLanes; ++i) {
      const TDecodeLane& lane = lanes[i];
      if (lane.Run) tiles = std::min(tiles, (lane.Run->Count - lane.Done) / kDecodeTile);
      groups[i / kGroupLanes].Data[i % kGroupLanes] =
          lane.Run ? lane.Run->Data + lane.Done : scratch;
    }
    if (groupCount == 2)
      DecodeTilesAvx2<2>(groups, tiles);
    else
      DecodeTilesAvx2<1>(groups, tiles);
    for (size_t i = 0; i < groupCount * kGroupLanes; ++i)
      if (lanes[i].Run) lanes[i].Done += tiles * kDecodeTile;
  }
}

#endif  // __x86_64__

}  // namespace

void DecodeRunsPortable(TSvZipDecodeRun* runs, size_t count) {
  DecodeInterleaved([runs](size_t i) { return TDecodeLane{&runs[i], 0}; }, count);
}

void DecodeRuns(TSvZipDecodeRun* runs, size_t count) {
#if defined(__x86_64__)
  if (count >= kMinGroupLanes && CpuHasAvx2()) {
    std::vector<TDecodeLane> rest;
    rest.reserve(count + kMaxGroups * kGroupLanes);
    DecodeGroupsAvx2(runs, count, rest);
    DecodeInterleaved([&rest](size_t i) { return rest[i]; }, rest.size());
    return;
  }
#endif
  DecodeRunsPortable(runs, count);
}
