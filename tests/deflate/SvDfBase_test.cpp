// The options object: presets, setters with their clamping and "?" marking, window sizes,
// Assign, and the checksum and percentage helpers the encoder reports with.
#include "deflate/SvDfBase.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

namespace {

struct PresetCase {
  const char* sequence;  // letters applied in order
  char option;
  int32_t options, ample, chain, lazy;
};

// A new helper holds 8 / 32 / 16 with options 15 and reports "n".
const PresetCase kPresets[] = {
    {"", 'n', 15, 8, 32, 16},    {"n", 'n', 15, 8, 32, 16},  // "n" again: the letter is unchanged,
                                                             // so nothing happens
    {"0n", 'n', 15, 16, 32, 24}, {"0N", 'n', 15, 16, 32, 24}, {"0x", 'x', 15, 64, 4096, 258},
    {"0f", 'f', 7, 4, 32, 6},    {"0s", 's', 7, 4, 4, 4},     {"0", '0', 1, 8, 32, 16},
    {"02", '2', 15, 8, 32, 16},  {"f", 'f', 15, 4, 32, 6},  // "f" leaves the lazy bit as it was
    {"0q", '0', 1, 8, 32, 16},                              // unknown letters change nothing
    {"q", 'n', 15, 8, 32, 16},
};

class Presets : public ::testing::TestWithParam<PresetCase> {};

TEST_P(Presets, SetTheTuningFields) {
  const PresetCase& c = GetParam();
  TSvDeflateHelper h;
  for (const char* p = c.sequence; *p; ++p) h.SetPKZipOption(*p);
  EXPECT_EQ(h.PKZipOption(), c.option);
  EXPECT_EQ(h.Options(), c.options);
  EXPECT_EQ(h.AmpleLength(), c.ample);
  EXPECT_EQ(h.ChainLength(), c.chain);
  EXPECT_EQ(h.MaxLazyLength(), c.lazy);
}

INSTANTIATE_TEST_SUITE_P(Letters, Presets, ::testing::ValuesIn(kPresets),
                         [](const ::testing::TestParamInfo<PresetCase>& info) {
                           return "seq_" +
                                  std::string(*info.param.sequence ? info.param.sequence : "new");
                         });

// The one-call preset gives the preset's values whatever the helper held before: new (which
// already reports "n"), tuned by hand, or on the same letter.
TEST(DeflateHelper, ApplyPresetGivesThePresetFromAnyState) {
  const PresetCase presets[] = {{"n", 'n', 15, 16, 32, 24},
                                {"x", 'x', 15, 64, 4096, 258},
                                {"f", 'f', 7, 4, 32, 6},
                                {"s", 's', 7, 4, 4, 4}};
  for (const PresetCase& c : presets) {
    TSvDeflateHelper fresh, tuned, same;
    tuned.SetChainLength(100);
    same.ApplyPreset(c.option);
    for (TSvDeflateHelper* h : {&fresh, &tuned, &same}) {
      h->ApplyPreset(c.option);
      EXPECT_EQ(h->PKZipOption(), c.option);
      EXPECT_EQ(h->Options(), c.options) << c.option;
      EXPECT_EQ(h->AmpleLength(), c.ample) << c.option;
      EXPECT_EQ(h->ChainLength(), c.chain) << c.option;
      EXPECT_EQ(h->MaxLazyLength(), c.lazy) << c.option;
    }
  }
}

TEST(DeflateHelper, PresetKeepsHigherOptionBits) {
  TSvDeflateHelper h;
  h.SetOptions(dfoAdler32 | dfoBlockTypes | dfoLazyMatching);
  h.SetPKZipOption('0');
  EXPECT_EQ(h.Options(), dfoAdler32 | dfoStored);
  h.SetPKZipOption('s');
  EXPECT_EQ(h.Options(), dfoAdler32 | dfoBlockTypes);
}

TEST(DeflateHelper, TuningSettersClampAndMarkTheHelperCustom) {
  TSvDeflateHelper h = [] {
    TSvDeflateHelper n;
    n.SetPKZipOption('0');
    n.SetPKZipOption('n');
    return n;
  }();
  h.SetChainLength(32);  // the current value: nothing happens
  EXPECT_EQ(h.PKZipOption(), 'n');
  h.SetChainLength(2);
  EXPECT_EQ(h.ChainLength(), 4);
  EXPECT_EQ(h.PKZipOption(), '?');
  h.SetAmpleLength(-1);
  EXPECT_EQ(h.AmpleLength(), -1);
  h.SetMaxLazyLength(0);
  EXPECT_EQ(h.MaxLazyLength(), 4);

  TSvDeflateHelper o;
  o.SetOptions(15);  // unchanged
  EXPECT_EQ(o.PKZipOption(), 'n');
  o.SetOptions(7);
  EXPECT_EQ(o.PKZipOption(), '?');
}

TEST(DeflateHelper, WindowSizeRoundsUpToKibibytesAndCaps) {
  TSvDeflateHelper h;
  h.SetWindowSize(5000);
  EXPECT_EQ(h.WindowSize(), 5120);
  h.SetWindowSize(40000);
  EXPECT_EQ(h.WindowSize(), 32768);
  h.SetOptions(h.Options() | dfoDeflate64);
  h.SetWindowSize(40000);
  EXPECT_EQ(h.WindowSize(), 65536);
  EXPECT_EQ(h.PKZipOption(), '?') << "from SetOptions, not from the window size";
}

TEST(DeflateHelper, AssignCopiesSettingsButNotResults) {
  TSvDeflateHelper from;
  from.SetPKZipOption('x');
  from.SetStreamSize(1234);
  from.SetPartialSize(5);
  from.SetCompressedSize(100);
  from.SetNormalSize(200);
  from.SetLogFile(u"log");
  int calls = 0;
  from.SetOnProgressStep([&](int32_t) { ++calls; });
  TSvDeflateHelper to;
  to.SetCompressedSize(7);
  to.Assign(from);
  EXPECT_EQ(to.PKZipOption(), 'x');
  EXPECT_EQ(to.ChainLength(), 4096);
  EXPECT_EQ(to.StreamSize(), 1234);
  EXPECT_EQ(to.PartialSize(), 5);
  EXPECT_EQ(to.LogFile(), u"log");
  EXPECT_EQ(to.CompressedSize(), 7);
  EXPECT_EQ(to.NormalSize(), 0);
  to.OnProgressStep()(1);
  EXPECT_EQ(calls, 1);
}

TEST(DeflateHelper, Adler32MatchesZlib) {
  std::mt19937 rng(1);
  for (size_t size : {0u, 1u, 5551u, 5552u, 5553u, 100000u}) {
    std::vector<uint8_t> data(size);
    for (auto& b : data) b = static_cast<uint8_t>(rng() | 0x80);  // large bytes stress the sums
    EXPECT_EQ(UpdateAdler32(1, data.data(), data.size()),
              adler32(1, data.data(), static_cast<uInt>(data.size())))
        << size;
  }
  EXPECT_EQ(UpdateAdler32(1, "Wikipedia", 9), 0x11E60398u);
}

TEST(DeflateHelper, PercentRoundsHalvesToEven) {
  EXPECT_EQ(SvDfPercent(4096, 10000), 41);
  EXPECT_EQ(SvDfPercent(8192, 10000), 82);
  EXPECT_EQ(SvDfPercent(1, 200), 0);  // 0.5
  EXPECT_EQ(SvDfPercent(3, 200), 2);  // 1.5
  EXPECT_EQ(SvDfPercent(5, 200), 2);  // 2.5
  EXPECT_EQ(SvDfPercent(10, 0), 0);   // no size: nothing to divide by
}

}  // namespace
