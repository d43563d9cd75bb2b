// Deflate end to end: every output must inflate (zlib and our walker) to its input with complete
// codes, for every preset and block-type set, across the inputs that break encoders; plus the
// exact outputs, sizes, checksums, progress and failures of the driver.
#include "deflate/SvDfEnc.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

#include "DeflateTestUtil.h"
#include "deflate/SvDfErrors.h"
#include "deflate/SvDfInW.h"
#include "deflate/SvDfStrm.h"
#include "platform/Exceptions.h"
#include "platform/Text.h"

using namespace deflate_test;
using deflate_check::BlockType;

namespace {

Bytes Concat(std::initializer_list<Bytes> aParts) {
  Bytes out;
  for (const Bytes& p : aParts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// ---- Round trips over settings x inputs --------------------------------------------------------

struct Setting {
  const char* name;
  std::function<TSvDeflateHelper()> make;
};

TSvDeflateHelper WithOptions(int32_t aOptions) {
  TSvDeflateHelper h = PresetHelper('n');
  h.SetOptions(aOptions);
  return h;
}

const Setting kSettings[] = {
    {"normal", [] { return PresetHelper('n'); }},
    {"maximum", [] { return PresetHelper('x'); }},
    {"fast", [] { return PresetHelper('f'); }},
    {"superfast", [] { return PresetHelper('s'); }},
    {"stored", [] { return PresetHelper('0'); }},
    {"fixed_only", [] { return WithOptions(dfoStatic | dfoLazyMatching); }},
    {"dynamic_only", [] { return WithOptions(dfoDynamic | dfoLazyMatching); }},
    {"stored_or_fixed", [] { return WithOptions(dfoStored | dfoStatic | dfoLazyMatching); }},
    {"stored_or_dynamic", [] { return WithOptions(dfoStored | dfoDynamic); }},
    {"fixed_or_dynamic", [] { return WithOptions(dfoStatic | dfoDynamic | dfoLazyMatching); }},
};

// -1 means "no limit" for the three search limits.
TSvDeflateHelper Unlimited() {
  TSvDeflateHelper h = PresetHelper('x');
  h.SetAmpleLength(-1);
  h.SetChainLength(-1);
  h.SetMaxLazyLength(-1);
  return h;
}

struct Input {
  const char* name;
  std::function<Bytes()> make;
};

const Input kInputs[] = {
    {"empty", [] { return Bytes{}; }},
    {"one_byte", [] { return Bytes{0x61}; }},
    {"two_bytes",
     [] {
       return Bytes{0x00, 0xFF};
     }},
    {"three_bytes", [] { return Text("abc"); }},
    {"three_copies", [] { return Text("abcabcabc"); }},
    {"zeros_100000", [] { return Bytes(100000, 0); }},
    {"runs",
     [] {
       Bytes b;
       for (int i = 0; i < 300; ++i)
         b.insert(b.end(), static_cast<size_t>(i * 7 % 600 + 1), uint8_t(i));
       return b;
     }},
    // A repeat exactly one window back can be copied; one byte further cannot.
    {"repeat_32768_back",
     [] {
       Bytes u = UniqueTrigrams(32768, 1);
       return Concat({u, Bytes(u.begin(), u.begin() + 300)});
     }},
    {"repeat_32769_back",
     [] {
       Bytes u = UniqueTrigrams(32769, 2);
       return Concat({u, Bytes(u.begin(), u.begin() + 300)});
     }},
    {"three_byte_matches_far_back",
     [] {
       Bytes u = UniqueTrigrams(20000, 3);
       Bytes b(u.begin(), u.begin() + 6000);
       for (int i = 0; i < 200; ++i) {  // trigrams from 6000+ bytes back, then a breaking byte
         b.insert(b.end(), u.begin() + i * 3, u.begin() + i * 3 + 3);
         b.push_back(0xAA);
       }
       return b;
     }},
    {"random_70000", [] { return RandomBytes(70000, 4); }},
    // Four letters: matches of every length everywhere, and many positions that share their
    // first two bytes but not the third, across several buffer slides.
    {"four_letters_300000",
     [] {
       Bytes b = RandomBytes(300000, 14);
       for (auto& x : b) x = static_cast<uint8_t>('a' + x % 4);
       return b;
     }},
    {"random_300000", [] { return RandomBytes(300000, 5); }},
    {"text_512KiB", [] { return TextLike(1 << 19, 6); }},
    {"mixed",
     [] {
       return Concat({TextLike(100000, 7), RandomBytes(80000, 8), Bytes(70000, 0x20),
                      TextLike(50000, 9), RandomBytes(3, 10), Bytes(1000, 0xFF)});
     }},
    // Input that ends inside a match and one that ends one or two bytes after a match.
    {"ends_in_match",
     [] {
       return Concat({TextLike(5000, 11), TextLike(300, 11)});
     }},
    {"ends_after_match_plus_1",
     [] {
       return Concat({Text("xyzxyz"), Text("Q")});
     }},
    {"ends_after_match_plus_2",
     [] {
       return Concat({Text("xyzwxyzw"), Text("QR")});
     }},
    {"pending_three_at_end", [] { return Text("abcdXYabc"); }},
    {"all_byte_values",
     [] {
       Bytes b;
       for (int r = 0; r < 40; ++r)
         for (int i = 0; i < 256; ++i) b.push_back(static_cast<uint8_t>((i * (r + 1)) & 0xFF));
       return b;
     }},
};

using RoundTripParam = std::tuple<int, int>;

class DeflateRoundTrip : public ::testing::TestWithParam<RoundTripParam> {};

TEST_P(DeflateRoundTrip, InflatesToInput) {
  const Setting& setting = kSettings[std::get<0>(GetParam())];
  const Input& input = kInputs[std::get<1>(GetParam())];
  const Bytes data = input.make();
  const DeflateRun run = RunDeflate(data, setting.make());
  const std::string what = std::string(setting.name) + " / " + input.name;
  ExpectRoundTrip(data, run.output, what);
  EXPECT_EQ(run.checksum, crc32(0, data.data(), static_cast<uInt>(data.size()))) << what;
  EXPECT_EQ(run.normalSize, static_cast<int64_t>(data.size())) << what;
  EXPECT_EQ(run.compressedSize, static_cast<int64_t>(run.output.size())) << what;
}

INSTANTIATE_TEST_SUITE_P(
    SettingsByInputs, DeflateRoundTrip,
    ::testing::Combine(::testing::Range(0, static_cast<int>(std::size(kSettings))),
                       ::testing::Range(0, static_cast<int>(std::size(kInputs)))),
    [](const ::testing::TestParamInfo<RoundTripParam>& info) {
      return std::string(kSettings[std::get<0>(info.param)].name) + "__" +
             kInputs[std::get<1>(info.param)].name;
    });

// Real files: this test program (several MiB of machine code and tables) and the project's
// own sources (text).
Bytes ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(DeflateRealFiles, ProgramAndSourcesRoundTripWithEveryZipPreset) {
  Bytes program = ReadFile("/proc/self/exe");
  ASSERT_GT(program.size(), 1u << 20);
  if (program.size() > (4u << 20)) program.resize(4u << 20);
  Bytes sources;
  for (const auto& e : std::filesystem::recursive_directory_iterator(SORVANE_SOURCE_DIR "/src")) {
    if (!e.is_regular_file()) continue;
    const Bytes f = ReadFile(e.path());
    sources.insert(sources.end(), f.begin(), f.end());
  }
  ASSERT_GT(sources.size(), 10000u);
  for (char preset : {'n', 'x', 'f', 's'}) {
    ExpectRoundTrip(program, DeflateWith(program, preset), std::string("program, ") + preset);
    ExpectRoundTrip(sources, DeflateWith(sources, preset), std::string("sources, ") + preset);
  }
}

TEST(DeflateRoundTripExtra, UnlimitedSearchLimits) {
  for (const Bytes& data : {TextLike(60000, 12), Bytes(70000, 7), RandomBytes(40000, 13)})
    ExpectRoundTrip(data, RunDeflate(data, Unlimited()).output, "unlimited");
}

// ---- Exact outputs ------------------------------------------------------------------------------

TEST(DeflateOutput, EmptyInputIsOneFixedBlockWithOnlyEndOfBlock) {
  for (char preset : {'n', 'x', 'f', 's'}) {
    const DeflateRun run = RunDeflate({}, PresetHelper(preset));
    EXPECT_EQ(run.output, (Bytes{0x03, 0x00})) << preset;
    EXPECT_EQ(run.checksum, 0u);
    EXPECT_EQ(run.compressedSize, 2);
    EXPECT_EQ(run.normalSize, 0);
  }
}

TEST(DeflateOutput, StoredPresetOnEmptyInputWritesOneEmptyFinalStoredBlock) {
  // A stream without a block is not a Deflate stream; inflaters reject it.
  const DeflateRun run = RunDeflate({}, PresetHelper('0'));
  EXPECT_EQ(run.output, (Bytes{0x01, 0x00, 0x00, 0xFF, 0xFF}));
  ExpectRoundTrip({}, run.output, "stored, empty");
}

TEST(DeflateOutput, OneByteIsAFixedBlockWithOneLiteral) {
  // BFINAL 1, BTYPE 01, the fixed code of 'a' (10010001), end of block (0000000).
  const DeflateRun run = RunDeflate(Text("a"), PresetHelper('n'));
  EXPECT_EQ(run.output, (Bytes{0x4B, 0x04, 0x00}));
  EXPECT_EQ(run.checksum, 0xE8B7BE43u);
}

TEST(DeflateOutput, ZerosAreOneDynamicBlockOfOneLiteralAndMatchesAtDistanceOne) {
  const Bytes data(100000, 0);
  std::vector<std::pair<int, uint32_t>> matches;
  const Bytes out = DeflateWith(data, 'n');
  ExpectRoundTrip(data, out, "zeros");
  const auto walk = deflate_check::Walk(
      out, [&](uint64_t, int len, uint32_t dist) { matches.emplace_back(len, dist); });
  ASSERT_EQ(walk.blocks.size(), 1u);
  EXPECT_EQ(walk.blocks[0].type, BlockType::Dynamic);
  EXPECT_TRUE(walk.blocks[0].final);
  // 99999 bytes after the first literal: 387 matches of 258 and the rest.
  ASSERT_EQ(matches.size(), 388u);
  for (size_t i = 0; i + 1 < matches.size(); ++i) EXPECT_EQ(matches[i], std::make_pair(258, 1u));
  EXPECT_EQ(matches.back(), std::make_pair(99999 - 387 * 258, 1u));
}

TEST(DeflateOutput, IncompressibleBlocksCloseAt32768TokensAndGoOutStored) {
  const Bytes data = UniqueTrigrams(70000, 21);  // every byte is a literal token
  const Bytes out = DeflateWith(data, 'n');
  const auto walk = ExpectRoundTrip(data, out, "unique trigrams");
  ASSERT_EQ(walk.blocks.size(), 3u);
  const uint64_t sizes[] = {32768, 32768, 70000 - 2 * 32768};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(walk.blocks[i].type, BlockType::Stored) << i;
    EXPECT_EQ(walk.blocks[i].outSize, sizes[i]) << i;
    EXPECT_EQ(walk.blocks[i].final, i == 2) << i;
  }
  EXPECT_EQ(out.size(), 70000u + 3 * 5);
}

TEST(DeflateOutput, StoredBlocksOfMoreThan65535BytesAreSplit) {
  const Bytes data = RandomBytes(140000, 22);
  TMemoryStream src;
  src.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
  src.SetPosition(0);
  TMemoryStream dst;
  {
    TSvDfInputWindow window(&src, 0, 32768, 32, false, true);
    TSvDfOutBitStream bits(&dst);
    TSvDfLZStream lz(&window, false);
    // The tokens only set how many bytes the block covers; the writer re-reads them.
    for (int i = 0; i < 542; ++i) lz.AddLenDist(258, 1);
    lz.AddLenDist(140000 - 542 * 258, 1);
    ASSERT_EQ(lz.StoredSize(), 140000u);
    auto buffer = std::make_unique<uint8_t[]>(65535);
    WriteStoredBlocks(true, lz, bits, lz.StoredSize(), buffer.get());
    bits.Finish();
  }
  const Bytes out(dst.Memory(), dst.Memory() + dst.Size());
  const auto walk = ExpectRoundTrip(data, out, "split stored block");
  ASSERT_EQ(walk.blocks.size(), 3u);
  EXPECT_EQ(walk.blocks[0].outSize, 65535u);
  EXPECT_EQ(walk.blocks[1].outSize, 65535u);
  EXPECT_EQ(walk.blocks[2].outSize, 140000u - 2 * 65535);
  EXPECT_FALSE(walk.blocks[0].final);
  EXPECT_FALSE(walk.blocks[1].final);
  EXPECT_TRUE(walk.blocks[2].final);
}

// The literal that ends a lazy comparison fills the block while a longer match is pending: the
// pending match opens the next block, and when that block is stored its bytes are re-read from
// the match's first byte.
TEST(DeflateOutput, BlockClosedWhileAMatchIsPendingRereadsFromTheMatchStart) {
  const Bytes prefix = UniqueTrigrams(32767, 23);
  // Find x, y in the last 4096 bytes with prefix[x+1..x+2] == prefix[y..y+1] (y != x + 1): then
  // at the query, prefix[x..x+2] gives a 3-byte match and one byte later prefix[y..y+3] a 4-byte
  // one.
  size_t x = 0, y = 0;
  std::map<uint16_t, size_t> digrams;
  for (size_t i = prefix.size() - 4000; i + 4 < prefix.size() && x == 0; ++i) {
    const uint16_t d = static_cast<uint16_t>(prefix[i] << 8 | prefix[i + 1]);
    auto it = digrams.find(d);
    if (it != digrams.end() && it->second >= 1 && it->second - 1 != i) {
      x = it->second - 1;
      y = i;
    }
    digrams.emplace(d, i);
  }
  ASSERT_NE(x, 0u);
  Bytes data = prefix;
  const size_t c = data.size();
  data.insert(data.end(), prefix.begin() + x, prefix.begin() + x + 3);
  data.push_back(prefix[y + 2]);
  data.push_back(prefix[y + 3]);
  const Bytes tail = RandomBytes(30000, 24);
  data.insert(data.end(), tail.begin(), tail.end());

  for (char preset : {'n', 'x'}) {
    std::vector<std::pair<uint64_t, int>> matchesAfterPrefix;
    const Bytes out = DeflateWith(data, preset);
    ExpectRoundTrip(data, out, std::string("pending at block end, ") + preset);
    const auto walk = deflate_check::Walk(out, [&](uint64_t pos, int len, uint32_t) {
      if (pos >= c && pos < c + 10) matchesAfterPrefix.emplace_back(pos, len);
    });
    ASSERT_GE(walk.blocks.size(), 2u);
    EXPECT_EQ(walk.blocks[0].outSize, c + 1) << "the first block ends with the literal at c";
    EXPECT_EQ(walk.blocks[1].type, BlockType::Stored) << preset;
    EXPECT_EQ(walk.blocks[1].outStart, c + 1);
    EXPECT_TRUE(matchesAfterPrefix.empty()) << "a stored block holds no matches";
  }
}

// ---- The match loop's choices ------------------------------------------------------------------

struct QueryMatches {
  std::vector<std::pair<uint64_t, int>> found;  // output position and length of each match
};

QueryMatches MatchesFrom(const Bytes& aData, char aPreset, uint64_t aFrom) {
  QueryMatches q;
  const Bytes out = DeflateWith(aData, aPreset);
  ExpectRoundTrip(aData, out, std::string("matches, ") + aPreset);
  deflate_check::Walk(out, [&](uint64_t pos, int len, uint32_t) {
    if (pos >= aFrom) q.found.emplace_back(pos, len);
  });
  return q;
}

TEST(DeflateMatchLoop, ThreeByteMatchFarBackIsLiteralsButFourBytesAreAMatch) {
  const Bytes filler = UniqueTrigrams(5000, 31, 0x80, 0xFF);
  const Bytes far3 = Concat({Text("PQR!"), filler, Text("PQR")});
  const Bytes far4 = Concat({Text("PQRS!"), filler, Text("PQRS")});
  for (char preset : {'n', 'x', 'f', 's'}) {
    EXPECT_TRUE(MatchesFrom(far3, preset, 4 + filler.size()).found.empty()) << preset;
    const auto q = MatchesFrom(far4, preset, 5 + filler.size());
    ASSERT_EQ(q.found.size(), 1u) << preset;
    EXPECT_EQ(q.found[0].second, 4);
  }
}

TEST(DeflateMatchLoop, LazyEvaluationAndItsAbsence) {
  // At the query a 4-byte match (to "WXYZq"), one byte later a 6-byte one (to "XYZuvw").
  const Bytes f1 = UniqueTrigrams(300, 32, 0x80, 0xBF);
  const Bytes f2 = UniqueTrigrams(300, 33, 0xC0, 0xFF);
  const Bytes four = Concat({Text("WXYZq"), f1, Text("XYZuvw"), f2});
  const Bytes data4 = Concat({four, Text("WXYZuvw#")});
  // With lazy matching the 4-byte match yields to the longer one; "f" and "s" take it at once.
  for (char preset : {'n', 'x'}) {
    const auto q = MatchesFrom(data4, preset, four.size());
    ASSERT_FALSE(q.found.empty()) << preset;
    EXPECT_EQ(q.found[0], std::make_pair(uint64_t(four.size() + 1), 6)) << preset;
  }
  for (char preset : {'f', 's'}) {
    const auto q = MatchesFrom(data4, preset, four.size());
    ASSERT_FALSE(q.found.empty()) << preset;
    EXPECT_EQ(q.found[0], std::make_pair(uint64_t(four.size()), 4)) << preset;
  }
  // Without lazy matching a 3-byte match still waits one byte and gives way to a 5-byte one.
  const Bytes three = Concat({Text("JKL!"), f1, Text("KLMNO"), f2});
  const Bytes data3 = Concat({three, Text("JKLMNO#")});
  for (char preset : {'n', 'f', 's'}) {
    const auto q = MatchesFrom(data3, preset, three.size());
    ASSERT_FALSE(q.found.empty()) << preset;
    EXPECT_EQ(q.found[0], std::make_pair(uint64_t(three.size() + 1), 5)) << preset;
  }
}

TEST(DeflateMatchLoop, RepeatsUpToExactlyOneWindowBack) {
  const Bytes u = UniqueTrigrams(32769, 34);
  const Bytes at32768 =
      Concat({Bytes(u.begin(), u.begin() + 32768), Bytes(u.begin(), u.begin() + 300)});
  const auto walk = ExpectRoundTrip(at32768, DeflateWith(at32768, 'n'), "32768 back");
  EXPECT_EQ(walk.maxDistance, 32768u);
  const Bytes at32769 = Concat({u, Bytes(u.begin(), u.begin() + 300)});
  EXPECT_EQ(ExpectRoundTrip(at32769, DeflateWith(at32769, 'n'), "32769 back").matches, 0u);
}

// The "n" preset doubles its search limits once when the first 1024 bytes of a block hold no
// zero byte. The first 1024 bytes here have no repeats, so they code the same under any limits.
TEST(DeflateMatchLoop, NormalPresetDoublesItsLimitsAfterAZeroFreeFirstKilobyte) {
  // The same limits set one by one: the helper no longer reports the "n" preset.
  auto custom = [](int32_t ample, int32_t lazy, int32_t chain) {
    TSvDeflateHelper h = PresetHelper('n');
    h.SetAmpleLength(ample + 1);
    h.SetAmpleLength(ample);
    h.SetMaxLazyLength(lazy);
    h.SetChainLength(chain);
    return h;
  };
  const Bytes body = TextLike(400000, 35);
  const Bytes noZero = Concat({UniqueTrigrams(1024, 36, 1, 255), body});
  const Bytes n = RunDeflate(noZero, PresetHelper('n')).output;
  EXPECT_EQ(n, RunDeflate(noZero, custom(32, 48, 64)).output);
  EXPECT_NE(n, RunDeflate(noZero, custom(16, 24, 32)).output) << "the limits must matter here";

  Bytes withZero = noZero;
  withZero[500] = 0;
  EXPECT_EQ(RunDeflate(withZero, PresetHelper('n')).output,
            RunDeflate(withZero, custom(16, 24, 32)).output);

  TSvDeflateHelper caller = PresetHelper('n');
  RunDeflate(noZero, caller);
  EXPECT_EQ(caller.AmpleLength(), 16);
  EXPECT_EQ(caller.MaxLazyLength(), 24);
  EXPECT_EQ(caller.ChainLength(), 32);
  EXPECT_EQ(caller.PKZipOption(), 'n');
}

// The choice among the three block types uses bit counts that must equal what the writers
// produce: in a one-block stream the chosen type is the one whose block is smallest.
TEST(DeflateBlockChoice, PicksTheSmallestTypeForEveryBlock) {
  std::mt19937 rng(37);
  for (int round = 0; round < 150; ++round) {
    const size_t size = 1 + rng() % 6000;
    Bytes data;
    switch (round % 4) {
      case 0: data = TextLike(size, rng()); break;
      case 1: data = RandomBytes(size, rng()); break;
      case 2:
        data = Concat({TextLike(size / 2, rng()), RandomBytes(size - size / 2, rng())});
        break;
      default: data = UniqueTrigrams(size, rng(), 0, 15 + static_cast<int>(rng() % 240)); break;
    }
    auto blockBits = [&](int32_t options) {
      const Bytes out = RunDeflate(data, WithOptions(options | dfoLazyMatching)).output;
      const auto walk = ExpectRoundTrip(data, out, "choice");
      EXPECT_EQ(walk.blocks.size(), 1u);
      return walk.blocks.empty() ? uint64_t{0} : walk.blocks[0].endBit - walk.blocks[0].startBit;
    };
    const uint64_t fixed = blockBits(dfoStatic);
    const uint64_t dynamic = blockBits(dfoDynamic);
    const uint64_t stored = (data.size() + 4) * 8;
    const Bytes out = RunDeflate(data, WithOptions(dfoBlockTypes | dfoLazyMatching)).output;
    const auto walk = deflate_check::Walk(out);
    ASSERT_EQ(walk.blocks.size(), 1u);
    BlockType expected = BlockType::Dynamic;
    uint64_t best = dynamic;
    if (fixed < best) expected = BlockType::Fixed, best = fixed;
    if (stored < best - 3) expected = BlockType::Stored;
    EXPECT_EQ(walk.blocks[0].type, expected) << "round " << round << ": fixed " << fixed
                                             << ", dynamic " << dynamic << ", stored " << stored;
  }
}

// A match that ends two bytes before the end of the buffer's data, just as the buffer slides:
// the search two positions later must still use the hash of the bytes actually there. Here a
// position earlier in the window differs from it only in the low half of its first byte
// ("PRSTUVW" against "QRSTUVW"), which only the hash tells apart.
TEST(DeflateMatchLoop, HashIsExactAfterAMatchEndsAtTheSlide) {
  constexpr size_t kRunStart = 49149;  // 259 bytes 'A': a 258-byte match from 49150 to 49408
  Bytes data = UniqueTrigrams(kRunStart, 71, 0x80, 0xBF);
  const Bytes decoy = Text("PRSTUVW");
  std::copy(decoy.begin(), decoy.end(), data.begin() + 30000);
  data.insert(data.end(), 259, 'A');
  const Bytes tail = Concat({Text("xyQRSTUVW"), UniqueTrigrams(20000, 72, 0xC0, 0xFF)});
  data.insert(data.end(), tail.begin(), tail.end());
  for (char preset : {'n', 'x', 'f', 's'})
    ExpectRoundTrip(data, DeflateWith(data, preset), std::string("slide, ") + preset);
}

// The 64 KiB variant is never used by the archive writer, but the encoder carries it: lengths
// up to 65536 (symbol 285 with 16 extra bits) and, with a 64 KiB window, distances beyond 32768.
TEST(DeflateMatchLoop, Deflate64VariantDecodesWithItsOwnRules) {
  const Bytes text = TextLike(40000, 61);
  const Bytes data =
      Concat({Bytes(300000, 0), text, RandomBytes(20000, 62), text, RandomBytes(5000, 63)});
  for (int32_t window : {32768, 65536}) {
    TSvDeflateHelper h = PresetHelper('n');
    h.SetOptions(h.Options() | dfoDeflate64);
    h.SetWindowSize(window);
    ASSERT_EQ(h.WindowSize(), window);
    const DeflateRun run = RunDeflate(data, h);
    int longest = 0;
    uint32_t farthest = 0;
    deflate_check::Walker walker;
    walker.deflate64 = true;
    walker.onMatch = [&](uint64_t, int len, uint32_t dist) {
      longest = std::max(longest, len);
      farthest = std::max(farthest, dist);
    };
    const auto walk = walker.Walk(run.output.data(), run.output.size());
    ASSERT_TRUE(walk.ok) << walk.error;
    EXPECT_TRUE(walk.output == data);
    EXPECT_EQ(run.checksum, crc32(0, data.data(), static_cast<uInt>(data.size())));
    EXPECT_GT(longest, 258) << window;
    if (window == 65536) {
      EXPECT_GT(farthest, 32768u);
    } else {
      EXPECT_LE(farthest, 32768u);
    }
  }
}

// ---- Driver contract ----------------------------------------------------------------------------

TEST(DeflateDriver, ReturnsAdler32WhenAsked) {
  const Bytes data = TextLike(100000, 41);
  for (char preset : {'n', '0'}) {
    TSvDeflateHelper h = PresetHelper(preset);
    h.SetOptions(h.Options() | dfoAdler32);
    const DeflateRun run = RunDeflate(data, h);
    EXPECT_EQ(run.checksum, adler32(1, data.data(), static_cast<uInt>(data.size()))) << preset;
    ExpectRoundTrip(data, run.output, "adler");
  }
}

TEST(DeflateDriver, CompressesFromTheSourcePositionAndAppendsAtTheDestination) {
  const Bytes skipped = RandomBytes(1000, 42);
  const Bytes data = Concat({TextLike(50000, 43), RandomBytes(50000, 44), TextLike(20000, 45)});
  for (char preset : {'n', '0'}) {
    TMemoryStream src;
    src.WriteBuffer(skipped.data(), 1000);
    src.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    src.SetPosition(1000);
    TMemoryStream dst;
    dst.WriteBuffer("head", 4);
    TSvDeflateHelper h = PresetHelper(preset);
    const uint32_t crc = Deflate(&src, &dst, &h);
    EXPECT_EQ(crc, crc32(0, data.data(), static_cast<uInt>(data.size())));
    EXPECT_EQ(h.NormalSize(), static_cast<int64_t>(data.size()));
    EXPECT_EQ(h.CompressedSize(), dst.Size() - 4);
    EXPECT_EQ(src.Position(), src.Size());
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(dst.Memory()), 4), "head");
    ExpectRoundTrip(data, Bytes(dst.Memory() + 4, dst.Memory() + dst.Size()), "offsets");
  }
}

TEST(DeflateDriver, NullHelperUsesTheDefaultsOfANewHelper) {
  const Bytes data = TextLike(30000, 46);
  TMemoryStream src;
  src.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
  src.SetPosition(0);
  TMemoryStream dst;
  Deflate(&src, &dst, nullptr);
  const Bytes out(dst.Memory(), dst.Memory() + dst.Size());
  EXPECT_EQ(out, RunDeflate(data, TSvDeflateHelper()).output);
  ExpectRoundTrip(data, out, "null helper");
}

TEST(DeflateDriver, Preconditions) {
  TMemoryStream s;
  TSvDeflateHelper none;
  none.SetOptions(dfoLazyMatching);
  auto message = [](const std::function<void()>& f) {
    try {
      f();
    } catch (const EAssertionFailed& e) {
      return e.Message();
    }
    return std::string("no assertion");
  };
  EXPECT_EQ(message([&] { Deflate(nullptr, &s, nullptr); }),
            "Deflate: aSource stream cannot be nil");
  EXPECT_EQ(message([&] { Deflate(&s, nullptr, nullptr); }), "Deflate: aDest stream cannot be nil");
  EXPECT_EQ(message([&] { Deflate(&s, &s, &none); }),
            "Deflate: aHelper.Options must enable some kind of archiving");
}

TEST(DeflateDriver, StoredPathProgressIsReportedPerChunk) {
  TSvDeflateHelper h = PresetHelper('0');
  std::vector<int32_t> seen;
  h.SetOnProgressStep([&](int32_t p) { seen.push_back(p); });
  h.SetStreamSize(-1);
  const Bytes data = RandomBytes(200000, 47);
  const DeflateRun run = RunDeflate(data, h);
  // 65535, 131070, 196605 and 200000 of 200000 bytes.
  EXPECT_EQ(seen, (std::vector<int32_t>{33, 66, 98, 100}));
  ExpectRoundTrip(data, run.output, "stored progress");
}

TEST(DeflateDriver, MatchLoopProgressRisesToTheEnd) {
  TSvDeflateHelper h = PresetHelper('n');
  std::vector<int32_t> seen;
  h.SetOnProgressStep([&](int32_t p) { seen.push_back(p); });
  h.SetStreamSize(-1);
  const Bytes data = UniqueTrigrams(100000, 48);  // literals only: every 4096th byte reports
  RunDeflate(data, h);
  ASSERT_EQ(seen.size(), 100000u / 4096);
  for (size_t i = 0; i < seen.size(); ++i)
    EXPECT_EQ(seen[i], static_cast<int32_t>(std::nearbyint((i + 1) * 4096 * 100.0 / 100000)));
}

TEST(DeflateDriver, AbortFromTheProgressHandlerPassesThroughAndKeepsTheOutputSoFar) {
  const Bytes data = RandomBytes(300000, 49);
  for (char preset : {'n', '0'}) {
    TSvDeflateHelper h = PresetHelper(preset);
    h.SetStreamSize(-1);
    h.SetOnProgressStep([](int32_t p) {
      if (p >= 50) throw ESvAbortProgress("Aborted by the user");
    });
    TMemoryStream src;
    src.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
    src.SetPosition(0);
    TMemoryStream dst;
    EXPECT_THROW(Deflate(&src, &dst, &h), ESvAbortProgress) << preset;
    EXPECT_GT(dst.Size(), 100000) << preset;
  }
}

// A destination that takes nothing (a full disk).
class RefusingStream : public TStream {
 public:
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t, TSeekOrigin) override { return 0; }
};

TEST(DeflateDriver, RefusingDestination) {
  const Bytes data = TextLike(100000, 50);
  TMemoryStream src;
  src.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
  src.SetPosition(0);
  RefusingStream dst;
  TSvDeflateHelper n = PresetHelper('n');
  try {
    Deflate(&src, &dst, &n);
    ADD_FAILURE() << "no error";
  } catch (const ESvDeflateError& e) {
    EXPECT_NE(e.Message().find("could not write to the output stream"), std::string::npos)
        << e.Message();
  }
  // The stored-only path writes straight to the destination, whose own error passes through.
  src.SetPosition(0);
  TSvDeflateHelper stored = PresetHelper('0');
  EXPECT_THROW(Deflate(&src, &dst, &stored), EWriteError);
}

// A source that can be read but not repositioned: storing a block needs to re-read it.
class ForwardOnlyStream : public TMemoryStream {
 public:
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    if (armed && !(offset == 0 && origin == TSeekOrigin::Current)) return -1;
    return TMemoryStream::Seek(offset, origin);
  }
  bool armed = false;
};

TEST(DeflateDriver, SourceThatCannotSeekBackIsAnEncoderError) {
  const Bytes data = RandomBytes(100000, 51);
  ForwardOnlyStream src;
  src.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
  src.SetPosition(0);
  src.armed = true;
  TMemoryStream dst;
  TSvDeflateHelper h = PresetHelper('n');
  EXPECT_THROW(Deflate(&src, &dst, &h), ESvDeflateError);
}

TEST(DeflateDriver, LogFileIsCreatedWhenNamed) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("sv_deflate_log_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto log = dir / "deflate.log";
  TSvDeflateHelper h = PresetHelper('n');
  h.SetLogFile(Utf8ToU16(log.string()));
  const Bytes data = TextLike(1000, 52);
  ExpectRoundTrip(data, RunDeflate(data, h).output, "with log");
  const Bytes text = ReadFile(log);
  EXPECT_EQ(std::string(text.begin(), text.end()),
            "DEFLATING STREAM...\nNeed to recompile the app with UseLogging turned on\n");
  std::filesystem::remove_all(dir);
}

}  // namespace
