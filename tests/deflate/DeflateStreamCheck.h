// Test oracles for raw Deflate streams: zlib's inflate (the reference decoder, which also finds
// the block boundaries with Z_BLOCK), and a small decoder of our own that walks every block,
// records its type and position, and checks that every Huffman code of every dynamic block is
// complete (Kraft sum exactly 1), which some inflaters (Windows' ZIP folder) insist on although
// RFC 1951 allows single-codeword codes.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace deflate_check {

// Inflates a raw Deflate stream with zlib; nullopt (and the reason) when zlib rejects it or
// does not consume it exactly.
inline std::optional<std::vector<uint8_t>> ZlibInflateRaw(const uint8_t* aData, size_t aSize,
                                                          std::string* aError = nullptr) {
  z_stream z{};
  // Negative window bits tell zlib to expect a raw stream without header or trailer; 15 gives a 32
  // KiB window, so Deflate64 streams are a matter for Walker alone.
  if (inflateInit2(&z, -15) != Z_OK) return std::nullopt;
  std::vector<uint8_t> out;
  z.next_in = const_cast<Bytef*>(aData);
  z.avail_in = static_cast<uInt>(aSize);
  uint8_t chunk[65536];
  int rc;
  // Each round takes up to 64 KiB of output. Truncated input cannot loop forever: with no progress
  // possible inflate returns Z_BUF_ERROR, which ends the loop and counts as failure.
  do {
    z.next_out = chunk;
    z.avail_out = sizeof chunk;
    rc = inflate(&z, Z_NO_FLUSH);
    out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
  } while (rc == Z_OK);
  const bool ok = rc == Z_STREAM_END && z.avail_in == 0;
  if (!ok && aError) {
    *aError = rc == Z_STREAM_END ? "trailing bytes after the final block"
                                 : std::string("zlib: ") + (z.msg ? z.msg : std::to_string(rc));
  }
  inflateEnd(&z);
  if (!ok) return std::nullopt;
  return out;
}

enum class BlockType { Stored = 0, Fixed = 1, Dynamic = 2 };

inline const char* BlockTypeName(BlockType aType) {
  return aType == BlockType::Stored ? "stored" : aType == BlockType::Fixed ? "fixed" : "dynamic";
}

// One block as zlib's inflate sees it.
struct ZlibBlock {
  BlockType type;
  bool final;
  uint64_t startBit;  // position of the block header in the stream
  uint64_t outSize;   // bytes the block produces
};

struct ZlibBlockWalk {
  bool ok = false;
  std::string error;
  std::vector<ZlibBlock> blocks;
  std::vector<uint8_t> output;
};

// The blocks of a raw Deflate stream, found by zlib rather than by a decoder of ours: inflate
// with Z_BLOCK returns at every block boundary, and strm.data_type then tells how many bits of
// the input it took are still unused (bit 7 set: at a boundary), so the next three bits of the
// stream are the next block's BFINAL and BTYPE. ok only when zlib decodes the whole stream and
// nothing follows the final block.
inline ZlibBlockWalk ZlibBlocks(const uint8_t* aData, size_t aSize) {
  ZlibBlockWalk walk;
  auto headerAt = [&](uint64_t aBit) {
    uint32_t v = 0;
    for (int i = 0; i < 3; ++i) {
      const uint64_t bit = aBit + static_cast<uint64_t>(i);
      if (bit / 8 < aSize) v |= ((aData[bit / 8] >> (bit % 8)) & 1u) << i;
    }
    return ZlibBlock{static_cast<BlockType>(v >> 1), (v & 1) != 0, aBit, 0};
  };
  if (aSize == 0) {
    walk.error = "empty stream";
    return walk;
  }
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) {
    walk.error = "inflateInit2 failed";
    return walk;
  }
  z.next_in = const_cast<Bytef*>(aData);
  z.avail_in = static_cast<uInt>(aSize);
  walk.blocks.push_back(headerAt(0));
  uint8_t chunk[65536];
  int rc;
  for (;;) {
    z.next_out = chunk;
    z.avail_out = sizeof chunk;
    rc = inflate(&z, Z_BLOCK);
    const size_t produced = sizeof chunk - z.avail_out;
    walk.output.insert(walk.output.end(), chunk, chunk + produced);
    walk.blocks.back().outSize += produced;
    if (rc != Z_OK) break;
    // At a boundary (bit 7), unless the block that ended was the final one (bit 6).
    if ((z.data_type & 128) && !(z.data_type & 64)) {
      const uint64_t bit = uint64_t(aSize - z.avail_in) * 8 - uint64_t(z.data_type & 63);
      if (bit != walk.blocks.back().startBit) walk.blocks.push_back(headerAt(bit));
    }
  }
  walk.ok = rc == Z_STREAM_END && z.avail_in == 0;
  if (!walk.ok)
    walk.error = rc == Z_STREAM_END ? "trailing bytes after the final block"
                                    : std::string("zlib: ") + (z.msg ? z.msg : std::to_string(rc));
  inflateEnd(&z);
  return walk;
}
inline ZlibBlockWalk ZlibBlocks(const std::vector<uint8_t>& aStream) {
  return ZlibBlocks(aStream.data(), aStream.size());
}

// WalkBlocks adds an entry once a block has been decoded to its end, so after an error the list
// holds the blocks before the broken one. From the second block on, startBit equals the previous
// endBit.
struct BlockInfo {
  BlockType type;
  bool final;
  uint64_t outStart;  // output offset of the block's first byte
  uint64_t outSize;   // bytes the block produces
  uint64_t startBit;  // position of the block header in the stream
  uint64_t endBit;    // position after the end-of-block code (stored: after the data)
  int nLit = 0, nDist = 0, nCodeLen = 0;  // dynamic blocks: HLIT + 257, HDIST + 1, HCLEN + 4
};

struct WalkResult {
  bool ok = false;
  std::string error;
  std::vector<BlockInfo> blocks;
  std::vector<uint8_t> output;  // the whole output (unless a sink was given)
  uint64_t outputSize = 0;
  uint32_t maxDistance = 0;
  uint64_t farMinMatches = 0;  // matches of length 3 more than 4096 bytes back
  uint64_t matches = 0;
  // Input up to the end of the final block, rounded up to whole bytes: 17 bits give 3. It stays 0
  // on failure. Further input is not an error, so a caller that forbids trailing bytes has to
  // compare sizes.
  size_t bytesUsed = 0;
};

// One bit position, FBitPos, drives the walk: Peek looks ahead, Skip advances and detects the end,
// and WalkBlocks builds on both. Set deflate64 and onMatch before calling Walk. The input is not
// copied, so it must stay valid during the call; Walk resets the state, so a walker can be used
// again.
class Walker {
 public:
  // With a sink, output goes there in pieces and only a window of it is kept.
  explicit Walker(std::function<void(const uint8_t*, size_t)> aSink = nullptr)
      : FSink(std::move(aSink)) {}

  // Decode the 64 KiB variant (Deflate64): symbol 285 is length 3 plus 16 extra bits, distance
  // codes 30 and 31 reach 65536 bytes back.
  bool deflate64 = false;

  // Optional: called for every match with its output position, length and distance.
  std::function<void(uint64_t, int, uint32_t)> onMatch;

  WalkResult Walk(const uint8_t* aData, size_t aSize) {
    FData = aData;
    FSize = aSize;
    FBitPos = 0;
    FResult = WalkResult{};
    FOut.clear();
    FOutBase = 0;
    try {
      WalkBlocks();
      // Padding bits of the last byte must be zero.
      if (FBitPos % 8 != 0 && (FData[FBitPos / 8] >> (FBitPos % 8)) != 0)
        Fail("nonzero padding after the final block");
      FResult.bytesUsed = (FBitPos + 7) / 8;
      FResult.ok = true;
    } catch (const std::string& e) {
      FResult.error = e + " (at bit " + std::to_string(FBitPos) + ")";
    }
    // Also runs after an error, so the output decoded up to that point still reaches the result or
    // the sink.
    FlushOutput(true);
    return std::move(FResult);
  }

 private:
  struct Code {
    std::vector<uint32_t> table;  // symbol | length << 16, indexed by the next maxLen bits
    int maxLen = 0;
  };

  // Throws a plain std::string, which Walk catches and turns into the error text with the bit
  // position; exceptions of other types pass through Walk.
  [[noreturn]] static void Fail(const std::string& aWhy) { throw aWhy; }

  uint32_t Bits(int aCount) {
    if (aCount == 0) return 0;
    uint32_t v = Peek(aCount);
    Skip(aCount);
    return v;
  }
  // Takes bits from the low end of each byte. Four bytes less a shift of up to 7 leave at least 25
  // bits, enough for the largest request, 16. Past the end it supplies zeros without failing,
  // because Decode may look further than a short last code reaches; Skip then judges the bits
  // really used.
  uint32_t Peek(int aCount) const {
    uint64_t v = 0;
    const size_t byte = FBitPos / 8;
    for (size_t i = 0; i < 4 && byte + i < FSize; ++i) v |= uint64_t(FData[byte + i]) << (8 * i);
    return static_cast<uint32_t>((v >> (FBitPos % 8)) & ((uint64_t{1} << aCount) - 1));
  }
  void Skip(int aCount) {
    FBitPos += static_cast<uint64_t>(aCount);
    if (FBitPos > uint64_t(FSize) * 8) Fail("stream ends inside a block");
  }

  // Builds a decoding table and insists that the code is complete.
  static Code Build(const std::vector<int>& aLens, const char* aName) {
    uint32_t kraft = 0;  // in units of 2^-15
    int maxLen = 0;
    for (int len : aLens) {
      if (len < 0 || len > 15) Fail(std::string(aName) + ": code length out of range");
      if (len == 0) continue;
      // Lengths 1, 2, 2 add 16384 + 8192 + 8192 = 32768, a complete code; a lone length 1 stops at
      // 16384 and is rejected below, as is a code with no symbols.
      kraft += 1u << (15 - len);
      if (len > maxLen) maxLen = len;
    }
    if (kraft != (1u << 15))
      Fail(std::string(aName) +
           (kraft > (1u << 15) ? ": over-subscribed code" : ": incomplete code") + " (Kraft sum " +
           std::to_string(kraft) + "/32768)");
    Code code;
    code.maxLen = maxLen;
    code.table.assign(size_t{1} << maxLen, 0xFFFFFFFFu);
    int count[16] = {};
    for (int len : aLens) ++count[len];
    // Unused symbols have length 0 and must not shift the first codes computed next.
    count[0] = 0;
    uint32_t next[16] = {};
    uint32_t c = 0;
    // Canonical numbering: for lengths 1, 2, 2 the first code is 0 for length 1 and (0 + 1) << 1 =
    // 2 for length 2, giving the codes 0, 10 and 11.
    for (int b = 1; b <= 15; ++b) {
      c = (c + count[b - 1]) << 1;
      next[b] = c;
    }
    for (size_t s = 0; s < aLens.size(); ++s) {
      const int len = aLens[s];
      if (len == 0) continue;
      const uint32_t v = next[len]++;
      // Huffman codes are sent high bit first while Peek returns the first bit lowest, so the code
      // is mirrored. It then fills each index whose low bits match: with maxLen 2, code 0 of
      // length 1 takes entries 0 and 2.
      uint32_t rev = 0;
      for (int i = 0; i < len; ++i)
        if (v & (1u << i)) rev |= 1u << (len - 1 - i);
      for (uint32_t i = rev; i < code.table.size(); i += 1u << len)
        code.table[i] = static_cast<uint32_t>(s) | (uint32_t(len) << 16);
    }
    return code;
  }

  int Decode(const Code& aCode) {
    const uint32_t e = aCode.table[Peek(aCode.maxLen)];
    if (e == 0xFFFFFFFFu) Fail("undecodable bits");
    Skip(static_cast<int>(e >> 16));
    return static_cast<int>(e & 0xFFFF);
  }

  void Put(uint8_t aByte) { FOut.push_back(aByte); }
  uint64_t OutSize() const { return FOutBase + FOut.size(); }
  void FlushOutput(bool aAll) {
    if (!FSink) {
      if (aAll) {
        FResult.outputSize = OutSize();
        FResult.output = std::move(FOut);
      }
      return;
    }
    // Keeps 131072 bytes, twice the longest distance, so matches can still copy from FOut after a
    // drop. The 4 MiB threshold keeps the subtraction below from wrapping and the costly erase at
    // the front rare.
    constexpr size_t kKeep = 65536 * 2;
    if (!aAll && FOut.size() < (size_t{1} << 22)) return;
    const size_t drop = aAll ? FOut.size() : FOut.size() - kKeep;
    FSink(FOut.data(), drop);
    FOut.erase(FOut.begin(), FOut.begin() + static_cast<std::ptrdiff_t>(drop));
    FOutBase += drop;
    if (aAll) FResult.outputSize = FOutBase;
  }

  void WalkBlocks() {
    // Indexed by symbol minus 257: symbol 266 has base 13 and one extra bit, so it means 13 or 14.
    static const uint16_t kLenBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                          15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                          67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const uint8_t kLenExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                          2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    static const uint32_t kDistBase[32] = {1,    2,    3,    4,     5,     7,     9,     13,
                                           17,   25,   33,   49,    65,    97,    129,   193,
                                           257,  385,  513,  769,   1025,  1537,  2049,  3073,
                                           4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
    static const uint8_t kDistExtra[32] = {0,  0,  0,  0,  1,  1,  2,  2,  3,  3, 4,
                                           4,  5,  5,  6,  6,  7,  7,  8,  8,  9, 9,
                                           10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
    const int distCodes = deflate64 ? 32 : 30;
    const uint32_t window = deflate64 ? 65536 : 32768;
    static const int kOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                   11, 4,  12, 3, 13, 2, 14, 1, 15};
    bool final = false;
    while (!final) {
      BlockInfo info{};
      info.startBit = FBitPos;
      final = Bits(1) != 0;
      info.final = final;
      const uint32_t type = Bits(2);
      info.outStart = OutSize();
      if (type == 0) {
        info.type = BlockType::Stored;
        FBitPos = (FBitPos + 7) & ~uint64_t{7};
        const uint32_t len = Bits(16);
        const uint32_t nlen = Bits(16);
        if ((len ^ 0xFFFF) != nlen) Fail("stored block: NLEN is not the complement of LEN");
        // The copy below reads FData directly, without the check in Skip, so the length must be
        // tested first.
        if (FBitPos / 8 + len > FSize) Fail("stored block runs past the end");
        for (uint32_t i = 0; i < len; ++i) Put(FData[FBitPos / 8 + i]);
        FBitPos += uint64_t{len} * 8;
      } else if (type == 3) {
        Fail("reserved block type 3");
      } else {
        Code lit, dist;
        if (type == 1) {
          info.type = BlockType::Fixed;
          std::vector<int> l(288);
          // The lengths cover 288 symbols and 32 distances because only then are the fixed codes
          // complete for Build. Symbols 286 and 287 and, outside Deflate64, distance codes 30 and
          // 31 are refused when decoded.
          for (int s = 0; s < 288; ++s) l[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
          lit = Build(l, "fixed literal/length code");
          dist = Build(std::vector<int>(32, 5), "fixed distance code");
        } else {
          info.type = BlockType::Dynamic;
          info.nLit = static_cast<int>(Bits(5)) + 257;
          info.nDist = static_cast<int>(Bits(5)) + 1;
          info.nCodeLen = static_cast<int>(Bits(4)) + 4;
          if (info.nLit > 286) Fail("HLIT above 286");
          if (info.nDist > distCodes) Fail("HDIST above the distance codes of the format");
          std::vector<int> cl(19, 0);
          for (int i = 0; i < info.nCodeLen; ++i) cl[kOrder[i]] = static_cast<int>(Bits(3));
          const Code clCode = Build(cl, "code-length code");
          // Literal and distance lengths form one sequence, so a repeat may cross from one into
          // the other; one that overshoots the total fails after the loop.
          std::vector<int> lens;
          while (static_cast<int>(lens.size()) < info.nLit + info.nDist) {
            const int sym = Decode(clCode);
            if (sym < 16) {
              lens.push_back(sym);
            } else if (sym == 16) {
              if (lens.empty()) Fail("repeat of a previous length at the start");
              const int n = 3 + static_cast<int>(Bits(2));
              lens.insert(lens.end(), n, lens.back());
            } else {
              const int n =
                  sym == 17 ? 3 + static_cast<int>(Bits(3)) : 11 + static_cast<int>(Bits(7));
              lens.insert(lens.end(), n, 0);
            }
          }
          if (static_cast<int>(lens.size()) != info.nLit + info.nDist)
            Fail("code lengths overrun HLIT + HDIST");
          if (lens[256] == 0) Fail("no end-of-block code");
          lit = Build(std::vector<int>(lens.begin(), lens.begin() + info.nLit),
                      "literal/length code");
          dist = Build(std::vector<int>(lens.begin() + info.nLit, lens.end()), "distance code");
        }
        for (;;) {
          const int sym = Decode(lit);
          if (sym < 256) {
            Put(static_cast<uint8_t>(sym));
            continue;
          }
          if (sym == 256) break;
          if (sym > 285) Fail("length symbol above 285");
          const int len = sym == 285 && deflate64
                              ? 3 + static_cast<int>(Bits(16))
                              : kLenBase[sym - 257] + static_cast<int>(Bits(kLenExtra[sym - 257]));
          const int dsym = Decode(dist);
          if (dsym >= distCodes) Fail("distance code beyond the format's");
          const uint32_t d = kDistBase[dsym] + Bits(kDistExtra[dsym]);
          // The two distance checks must precede the copy; together with the bytes FlushOutput
          // keeps they ensure that FOut.size() - d stays inside the buffer.
          if (d > OutSize()) Fail("distance beyond the start of the output");
          if (d > window) Fail("distance beyond the window");
          if (d > FResult.maxDistance) FResult.maxDistance = d;
          if (len == 3 && d > 4096) ++FResult.farMinMatches;
          ++FResult.matches;
          // Called before the copy, so OutSize() is the position of the match's first byte.
          if (onMatch) onMatch(OutSize(), len, d);
          // Byte by byte, because a match may overlap its own output: distance 1 and length 5
          // repeat the last byte five times.
          for (int i = 0; i < len; ++i) Put(FOut[FOut.size() - d]);
          if (FOut.size() > (size_t{1} << 22)) FlushOutput(false);
          FlushOutput(false);
        }
      }
      info.outSize = OutSize() - info.outStart;
      info.endBit = FBitPos;
      FResult.blocks.push_back(info);
      FlushOutput(false);
    }
  }

  const uint8_t* FData = nullptr;
  size_t FSize = 0;
  uint64_t FBitPos = 0;
  WalkResult FResult;
  std::vector<uint8_t> FOut;
  uint64_t FOutBase = 0;
  std::function<void(const uint8_t*, size_t)> FSink;
};

// Shortcut for ordinary 32 KiB streams without a sink, so the result holds the full output.
inline WalkResult Walk(const std::vector<uint8_t>& aStream,
                       std::function<void(uint64_t, int, uint32_t)> aOnMatch = nullptr) {
  Walker w;
  w.onMatch = std::move(aOnMatch);
  return w.Walk(aStream.data(), aStream.size());
}

}  // namespace deflate_check
