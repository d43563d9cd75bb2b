// Shared pieces of the encoder tests: running Deflate on bytes, checking a stream against both
// oracles, and generators for the kinds of input that break encoders.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "DeflateStreamCheck.h"
#include "deflate/SvDfBase.h"
#include "deflate/SvDfEnc.h"
#include "platform/Stream.h"

namespace deflate_test {

using Bytes = std::vector<uint8_t>;

// A helper configured as the ZIP item writer does it: "0", then the preset letter.
inline TSvDeflateHelper PresetHelper(char aLetter) {
  TSvDeflateHelper h;
  h.ApplyPreset(aLetter);
  return h;
}

struct DeflateRun {
  Bytes output;
  uint32_t checksum = 0;
  int64_t normalSize = 0;
  int64_t compressedSize = 0;
};

inline DeflateRun RunDeflate(const Bytes& aInput, TSvDeflateHelper aHelper) {
  TMemoryStream src;
  src.WriteBuffer(aInput.data(), static_cast<int64_t>(aInput.size()));
  src.SetPosition(0);
  TMemoryStream dst;
  DeflateRun run;
  run.checksum = Deflate(&src, &dst, &aHelper);
  run.output.assign(dst.Memory(), dst.Memory() + dst.Size());
  run.normalSize = aHelper.NormalSize();
  run.compressedSize = aHelper.CompressedSize();
  return run;
}

inline Bytes DeflateWith(const Bytes& aInput, char aPreset) {
  return RunDeflate(aInput, PresetHelper(aPreset)).output;
}

// Both oracles must decode the stream to exactly aInput, with every code complete and nothing
// after the final block. Returns the walk for further checks.
inline deflate_check::WalkResult ExpectRoundTrip(const Bytes& aInput, const Bytes& aStream,
                                                 const std::string& aWhat) {
  std::string error;
  const auto inflated = deflate_check::ZlibInflateRaw(aStream.data(), aStream.size(), &error);
  EXPECT_TRUE(inflated.has_value()) << aWhat << ": " << error;
  if (inflated) {
    EXPECT_TRUE(*inflated == aInput) << aWhat << ": zlib inflates to different bytes";
  }
  deflate_check::WalkResult walk = deflate_check::Walk(aStream);
  EXPECT_TRUE(walk.ok) << aWhat << ": " << walk.error;
  if (walk.ok) {
    EXPECT_TRUE(walk.output == aInput) << aWhat << ": walker decodes to different bytes";
    EXPECT_EQ(walk.bytesUsed, aStream.size()) << aWhat;
    // A 3-byte match that far back costs more than its literals; the encoder never emits one.
    EXPECT_EQ(walk.farMinMatches, 0u) << aWhat;
  }
  return walk;
}

// A stream with no block that gives its input away: zlib inflates it to aInput; every block
// that produces bytes is a dynamic-code block (none stored, none with the fixed codes); a stored
// block is empty and not the first (the byte boundary at the end of a piece); every code is
// complete (our walker), and both decoders see the same blocks. Returns zlib's walk.
inline deflate_check::ZlibBlockWalk ExpectDynamicBlocksOnly(const Bytes& aInput,
                                                            const Bytes& aStream,
                                                            const std::string& aWhat) {
  using deflate_check::BlockType;
  deflate_check::ZlibBlockWalk zlib = deflate_check::ZlibBlocks(aStream);
  EXPECT_TRUE(zlib.ok) << aWhat << ": " << zlib.error;
  EXPECT_TRUE(zlib.output == aInput) << aWhat << ": zlib inflates to different bytes";
  for (size_t i = 0; i < zlib.blocks.size(); ++i) {
    const deflate_check::ZlibBlock& b = zlib.blocks[i];
    if (b.outSize > 0) {
      EXPECT_EQ(b.type, BlockType::Dynamic)
          << aWhat << ": block " << i << " of " << zlib.blocks.size() << " at bit " << b.startBit
          << " is " << deflate_check::BlockTypeName(b.type) << " and carries " << b.outSize
          << " bytes";
    } else if (b.type == BlockType::Stored) {
      EXPECT_GT(i, 0u) << aWhat << ": the stream starts with a stored block";
    }
  }
  const deflate_check::WalkResult own = deflate_check::Walk(aStream);
  EXPECT_TRUE(own.ok) << aWhat << ": " << own.error;
  if (own.ok && zlib.ok) {
    EXPECT_TRUE(own.output == aInput) << aWhat << ": walker decodes to different bytes";
    EXPECT_EQ(own.blocks.size(), zlib.blocks.size()) << aWhat << ": the decoders disagree";
    for (size_t i = 0; i < own.blocks.size() && i < zlib.blocks.size(); ++i) {
      EXPECT_EQ(own.blocks[i].type, zlib.blocks[i].type) << aWhat << ": block " << i;
      EXPECT_EQ(own.blocks[i].startBit, zlib.blocks[i].startBit) << aWhat << ": block " << i;
      EXPECT_EQ(own.blocks[i].outSize, zlib.blocks[i].outSize) << aWhat << ": block " << i;
    }
  }
  return zlib;
}

inline Bytes Concat2(const Bytes& a, const Bytes& b) {
  Bytes out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

inline Bytes RandomBytes(size_t aCount, uint32_t aSeed) {
  std::mt19937 rng(aSeed);
  Bytes b(aCount);
  for (auto& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

// Bytes in which no three-byte sequence occurs twice: a match finder finds nothing in them, so
// every byte becomes one literal. Values are drawn from [aLow, aHigh].
inline Bytes UniqueTrigrams(size_t aCount, uint32_t aSeed, int aLow = 0, int aHigh = 255) {
  std::mt19937 rng(aSeed);
  std::uniform_int_distribution<int> pick(aLow, aHigh);
  std::set<uint32_t> seen;
  Bytes b;
  b.reserve(aCount);
  while (b.size() < aCount) {
    const uint8_t next = static_cast<uint8_t>(pick(rng));
    if (b.size() >= 2) {
      const uint32_t tri = (uint32_t(b[b.size() - 2]) << 16) | (uint32_t(b.back()) << 8) | next;
      if (!seen.insert(tri).second) continue;
    }
    b.push_back(next);
  }
  return b;
}

// Text-like bytes: words of a small vocabulary with spaces, punctuation and line breaks.
inline Bytes TextLike(size_t aCount, uint32_t aSeed) {
  static const char* const kWords[] = {
      "the",     "encoder", "window", "match",    "of",       "a",       "block",    "stream",
      "Huffman", "code",    "length", "distance", "literal",  "and",     "to",       "in",
      "is",      "that",    "for",    "with",     "compress", "archive", "password", "folder",
      "file",    "zip",     "data",   "table",    "symbol",   "bits"};
  std::mt19937 rng(aSeed);
  std::geometric_distribution<int> rank(0.12);
  Bytes b;
  b.reserve(aCount + 16);
  while (b.size() < aCount) {
    const int w = rank(rng) % 30;
    for (const char* p = kWords[w]; *p; ++p) b.push_back(static_cast<uint8_t>(*p));
    const uint32_t r = rng() % 16;
    b.push_back(r == 0 ? '\n' : r == 1 ? ',' : ' ');
  }
  b.resize(aCount);
  return b;
}

}  // namespace deflate_test
