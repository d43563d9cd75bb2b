// The exact result of every preset on generated inputs that resemble the benchmark corpora
// (source text, machine code, incompressible data), pinned: output bytes (CRC-32 and size), the
// returned checksum, both result sizes and the progress events. Speed work on the match finder,
// the match loop and the token coder must not change any of them; the round-trip tests cannot
// see such a change, since a different but valid stream inflates just as well. When an output
// change is intended, the failure message prints the new table row.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "DeflateTestUtil.h"
#include "platform/Crc32.h"

using namespace deflate_test;

namespace {

// A fixed generator (splitmix64), so that the inputs are the same with every standard library.
class Rng {
 public:
  explicit Rng(uint64_t aSeed) : FState(aSeed) {}
  uint64_t Next() {
    uint64_t z = (FState += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint32_t Below(uint32_t aLimit) { return static_cast<uint32_t>(Next() % aLimit); }
  // Skewed towards 0 like word frequencies: a few ranks are common, most are rare.
  uint32_t Skewed(uint32_t aLimit) {
    const uint64_t u = Next() >> 40;  // 24 bits
    return static_cast<uint32_t>((((u * u) >> 24) * u >> 24) * aLimit >> 24);
  }

 private:
  uint64_t FState;
};

// Appends a copy of earlier bytes (up to 40000 back, so some copies lie beyond the window).
void CopyEarlier(Bytes& b, Rng& rng, uint32_t aMaxLen) {
  if (b.size() < 64) return;
  const uint32_t back = 1 + rng.Below(static_cast<uint32_t>(std::min<size_t>(b.size(), 40000)));
  const uint32_t len = 3 + rng.Below(aMaxLen);
  const size_t from = b.size() - back;
  for (uint32_t i = 0; i < len; ++i) b.push_back(b[from + i]);
}

// Source-like text: indented lines of keywords, identifiers, numbers and comments, with copied
// passages, as in a tree of headers and modules.
Bytes SourceLike(size_t aCount, uint64_t aSeed) {
  static const char* const kSyllables[] = {"con", "st",  "int", "re",  "ad",  "buf", "fer", "len",
                                           "get", "set", "val", "ue",  "ptr", "siz", "e",   "ma",
                                           "tch", "win", "do",  "w",   "has", "h",   "ta",  "ble",
                                           "cod", "er",  "str", "eam", "po",  "s",   "it",  "ion"};
  static const char* const kPunct[] = {
      "(", ")",   " = ",  "; ", ", ", "->", ".",    " {", "}", "[",
      "]", " + ", " == ", "::", "<",  ">",  " && ", "*",  "&", "\""};
  Rng rng(aSeed);
  std::vector<std::string> words;
  for (int i = 0; i < 400; ++i) {
    std::string w;
    const uint32_t parts = 1 + rng.Below(4);
    for (uint32_t k = 0; k < parts; ++k) w += kSyllables[rng.Below(32)];
    if (rng.Below(5) == 0) w[0] = static_cast<char>(w[0] - 'a' + 'A');
    if (rng.Below(7) == 0) w += "_" + std::string(kSyllables[rng.Below(32)]);
    words.push_back(w);
  }
  Bytes b;
  b.reserve(aCount + 4096);
  auto put = [&b](const std::string& s) { b.insert(b.end(), s.begin(), s.end()); };
  while (b.size() < aCount) {
    if (rng.Below(6) == 0) {
      CopyEarlier(b, rng, rng.Below(8) == 0 ? 2000 : 120);
      continue;
    }
    const uint32_t depth = rng.Skewed(6);
    put(std::string(depth * 4, ' '));
    if (rng.Below(9) == 0) put("// ");
    const uint32_t tokens = 1 + rng.Below(9);
    for (uint32_t t = 0; t < tokens; ++t) {
      const uint32_t kind = rng.Below(10);
      if (kind < 6)
        put(words[rng.Skewed(400)]);
      else if (kind < 9)
        put(kPunct[rng.Skewed(20)]);
      else
        put(std::to_string(rng.Skewed(70000)));
      if (rng.Below(3) == 0) put(" ");
    }
    put("\n");
  }
  b.resize(aCount);
  return b;
}

// Machine-code-like bytes: opcodes from a skewed alphabet, little-endian offsets, zero padding,
// tables of growing 32-bit values, and repeated instruction sequences.
Bytes BinaryLike(size_t aCount, uint64_t aSeed) {
  Rng rng(aSeed);
  uint8_t alphabet[64];
  for (auto& a : alphabet) a = static_cast<uint8_t>(rng.Next());
  alphabet[0] = 0x00, alphabet[1] = 0xFF, alphabet[2] = 0x48, alphabet[3] = 0x89;
  Bytes b;
  b.reserve(aCount + 4096);
  uint32_t value = 0x1000;
  while (b.size() < aCount) {
    const uint32_t kind = rng.Below(20);
    if (kind < 12) {
      const uint32_t n = 1 + rng.Below(40);
      for (uint32_t i = 0; i < n; ++i) b.push_back(alphabet[rng.Skewed(64)]);
    } else if (kind < 14) {
      const uint32_t off = rng.Below(1u << 20);
      for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(off >> (8 * i)));
    } else if (kind < 15) {
      b.insert(b.end(), 1 + rng.Below(rng.Below(30) == 0 ? 3000 : 24), 0);
    } else if (kind < 16) {
      const uint32_t n = 1 + rng.Below(64);
      for (uint32_t i = 0; i < n; ++i) {
        value += 1 + rng.Skewed(300);
        for (int k = 0; k < 4; ++k) b.push_back(static_cast<uint8_t>(value >> (8 * k)));
      }
    } else {
      CopyEarlier(b, rng, rng.Below(4) == 0 ? 400 : 40);
    }
  }
  b.resize(aCount);
  return b;
}

// Mostly random bytes with runs, repeats exactly one window back and one byte further, and a
// stretch of text: blocks that go out stored next to blocks that compress.
Bytes MixedLike(size_t aCount, uint64_t aSeed) {
  Rng rng(aSeed);
  Bytes b;
  b.reserve(aCount + 70000);
  while (b.size() < aCount) {
    const uint32_t kind = rng.Below(12);
    if (kind < 8) {
      const uint32_t n = 1 + rng.Below(5000);
      for (uint32_t i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(rng.Next()));
    } else if (kind < 9) {
      b.insert(b.end(), 3 + rng.Below(700), static_cast<uint8_t>(rng.Next()));
    } else if (kind < 11 && b.size() > 32769) {
      const size_t back = kind == 9 ? 32768 : 32769;
      const uint32_t n = 3 + rng.Below(300);
      for (uint32_t i = 0; i < n; ++i) b.push_back(b[b.size() - back]);
    } else {
      const Bytes text = SourceLike(1 + rng.Below(20000), rng.Next());
      b.insert(b.end(), text.begin(), text.end());
    }
  }
  b.resize(aCount);
  return b;
}

const Bytes& Input(int aIndex) {
  static const Bytes kInputs[] = {SourceLike(1500000, 1), BinaryLike(1000000, 2),
                                  MixedLike(400000, 3)};
  return kInputs[aIndex];
}
const char* const kInputNames[] = {"source", "binary", "mixed"};

struct Pin {
  int input;
  char preset;
  int32_t extraOptions;  // ORed into the preset's options
  uint32_t outputCrc;
  int64_t outputSize;
  uint32_t checksum;
  uint32_t progressCrc;  // CRC-32 of the reported percentages, 4 bytes each
  int32_t progressCount;
};

// Recorded with the encoder whose output these tests keep.
const Pin kPins[] = {
    {0, 's', 0, 0x81BB05EFu, 371060, 0x12C779FDu, 0xF8A11EEFu, 95},
    {0, 'f', 0, 0x5DAA2F1Eu, 349123, 0x12C779FDu, 0xB7E7D5ABu, 90},
    {0, 'n', 0, 0x6B72E9CFu, 302256, 0x12C779FDu, 0xAE7D133Fu, 73},
    {0, 'x', 0, 0x998667F9u, 279832, 0x12C779FDu, 0x48348615u, 71},
    {0, '2', 0, 0x508A3159u, 307694, 0x12C779FDu, 0x41362F74u, 79},
    {0, '0', 0, 0x6D37388Au, 1500115, 0x12C779FDu, 0x413AB108u, 23},
    {1, 's', 0, 0x5AB0DBD6u, 426653, 0xF16D1A2Bu, 0x7579D9A8u, 124},
    {1, 'f', 0, 0x8DCAC32Du, 426115, 0xF16D1A2Bu, 0x4F4398B1u, 117},
    {1, 'n', 0, 0xFC4101BEu, 423332, 0xF16D1A2Bu, 0x3C77C962u, 117},
    {1, 'x', 0, 0x730B68D4u, 421932, 0xF16D1A2Bu, 0xB7D9B3CAu, 115},
    {1, '2', 0, 0x7B223C9Fu, 423861, 0xF16D1A2Bu, 0x3C77C962u, 117},
    {1, '0', 0, 0x8B1C59A4u, 1000080, 0xF16D1A2Bu, 0x778EE331u, 16},
    {2, 's', 0, 0xC0CDBE0Du, 326079, 0xFC9BAC0Du, 0x72055BE3u, 80},
    {2, 'f', 0, 0x176E79AEu, 325445, 0xFC9BAC0Du, 0x72055BE3u, 80},
    {2, 'n', 0, 0xEE1F146Cu, 323826, 0xFC9BAC0Du, 0xDCDEE13Eu, 78},
    {2, 'x', 0, 0x40666DE9u, 323274, 0xFC9BAC0Du, 0xF95D8F88u, 79},
    {2, '2', 0, 0xF3F5A5EDu, 324130, 0xFC9BAC0Du, 0xE341680Cu, 79},
    {2, '0', 0, 0x0623957Au, 400035, 0xFC9BAC0Du, 0x24952D94u, 7},
    {0, 'n', dfoDeflate64, 0x5ACFC657u, 270372, 0x12C779FDu, 0x1889EFB1u, 61},
    {1, 's', dfoAdler32, 0x5AB0DBD6u, 426653, 0x71BC993Bu, 0x7579D9A8u, 124},
};

struct Outcome {
  DeflateRun run;
  std::vector<int32_t> progress;
};

Outcome RunPinned(const Pin& aPin, bool aWithProgress) {
  TSvDeflateHelper h = PresetHelper(aPin.preset);
  if (aPin.extraOptions != 0) h.SetOptions(h.Options() | aPin.extraOptions);
  if (aPin.extraOptions & dfoDeflate64) h.SetWindowSize(kSvDfDeflate64WindowSize);
  Outcome o;
  if (aWithProgress) {
    h.SetStreamSize(-1);
    h.SetOnProgressStep([&o](int32_t p) { o.progress.push_back(p); });
  }
  o.run = RunDeflate(Input(aPin.input), h);
  return o;
}

class DeflatePinned : public testing::TestWithParam<Pin> {};

TEST_P(DeflatePinned, OutputChecksumSizesAndProgressAreUnchanged) {
  const Pin& pin = GetParam();
  const Bytes& input = Input(pin.input);
  const Outcome o = RunPinned(pin, true);
  const uint32_t outCrc = Crc32Of(o.run.output.data(), o.run.output.size());
  const uint32_t progressCrc =
      Crc32Of(o.progress.data(), o.progress.size() * sizeof(o.progress[0]));
  char row[160];
  std::snprintf(row, sizeof row, "{%d, '%c', 0x%X, 0x%08Xu, %lld, 0x%08Xu, 0x%08Xu, %zu},",
                pin.input, pin.preset, static_cast<unsigned>(pin.extraOptions), outCrc,
                static_cast<long long>(o.run.output.size()), o.run.checksum, progressCrc,
                o.progress.size());
  EXPECT_EQ(outCrc, pin.outputCrc) << "now: " << row;
  EXPECT_EQ(static_cast<int64_t>(o.run.output.size()), pin.outputSize) << "now: " << row;
  EXPECT_EQ(o.run.checksum, pin.checksum) << "now: " << row;
  EXPECT_EQ(progressCrc, pin.progressCrc) << "now: " << row;
  EXPECT_EQ(static_cast<int32_t>(o.progress.size()), pin.progressCount) << "now: " << row;
  EXPECT_EQ(o.run.normalSize, static_cast<int64_t>(input.size()));
  EXPECT_EQ(o.run.compressedSize, static_cast<int64_t>(o.run.output.size()));

  // Without a progress handler the encoder takes longer literal runs; the stream is the same.
  const Outcome quiet = RunPinned(pin, false);
  EXPECT_TRUE(quiet.run.output == o.run.output) << "output differs without a progress handler";
  EXPECT_EQ(quiet.run.checksum, o.run.checksum);

  if (pin.extraOptions & dfoDeflate64) {
    deflate_check::Walker walker;
    walker.deflate64 = true;
    const auto walk = walker.Walk(o.run.output.data(), o.run.output.size());
    ASSERT_TRUE(walk.ok) << walk.error;
    EXPECT_TRUE(walk.output == input);
  } else {
    ExpectRoundTrip(input, o.run.output, row);
  }
}

INSTANTIATE_TEST_SUITE_P(PresetsAndInputs, DeflatePinned, testing::ValuesIn(kPins),
                         [](const testing::TestParamInfo<Pin>& aInfo) {
                           std::string name = kInputNames[aInfo.param.input];
                           name += '_';
                           name += aInfo.param.preset == '0' ? "stored"
                                                             : std::string(1, aInfo.param.preset);
                           if (aInfo.param.extraOptions & dfoDeflate64) name += "_deflate64";
                           if (aInfo.param.extraOptions & dfoAdler32) name += "_adler32";
                           return name;
                         });

}  // namespace
