// The encoder's reusable working memory: whatever a context was used for before (other sizes,
// presets, windows, a call that failed half-way, enough inputs to use up the table references),
// a call through it gives exactly the output of a call with fresh memory. And the pool leases one
// context per thread at a time and reuses them.
#include "deflate/SvDfCtx.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "DeflateTestUtil.h"
#include "deflate/SvDfEnc.h"
#include "platform/Exceptions.h"

using namespace deflate_test;

namespace {

// Runs aInput through aContext (or fresh memory when null); the output and checksum.
DeflateRun RunIn(const Bytes& aInput, TSvDeflateHelper aHelper, TSvDeflateContext* aContext) {
  TMemoryStream src;
  src.WriteBuffer(aInput.data(), static_cast<int64_t>(aInput.size()));
  src.SetPosition(0);
  TMemoryStream dst;
  DeflateRun run;
  run.checksum =
      aContext ? Deflate(&src, &dst, &aHelper, *aContext) : Deflate(&src, &dst, &aHelper);
  run.output.assign(dst.Memory(), dst.Memory() + dst.Size());
  return run;
}

struct Case {
  std::string name;
  Bytes input;
  TSvDeflateHelper helper;
};

TSvDeflateHelper Deflate64(int32_t aWindow) {
  TSvDeflateHelper h = PresetHelper('n');
  h.SetOptions(h.Options() | dfoDeflate64);
  h.SetWindowSize(aWindow);
  return h;
}

TSvDeflateHelper SmallWindow(char aPreset, int32_t aWindow) {
  TSvDeflateHelper h = PresetHelper(aPreset);
  h.SetWindowSize(aWindow);
  return h;
}

// Inputs in an order that makes each call meet what the one before left: small after large,
// chain slots wanted after calls that kept none ("s" keeps none), windows growing and shrinking,
// the 64 KiB variant's larger buffer, and inputs beyond one rebase distance (512 KiB).
std::vector<Case> MixedSequence() {
  const Bytes text = TextLike(200000, 7);
  const Bytes big = Concat2(Concat2(TextLike(400000, 8), RandomBytes(150000, 9)), text);
  std::vector<Case> cases = {
      {"text 300 n", TextLike(300, 1), PresetHelper('n')},
      {"text 300 again n", TextLike(300, 1), PresetHelper('n')},
      {"empty n", Bytes{}, PresetHelper('n')},
      {"two bytes n", Bytes{1, 2}, PresetHelper('n')},
      {"text 200k s", text, PresetHelper('s')},
      {"text 200k x", text, PresetHelper('x')},
      {"text 5k f", TextLike(5000, 2), PresetHelper('f')},
      {"random 70k n", RandomBytes(70000, 3), PresetHelper('n')},
      {"zeros 100k n", Bytes(100000, 0), PresetHelper('n')},
      {"big 750k n", big, PresetHelper('n')},
      {"text 300 after big n", TextLike(300, 1), PresetHelper('n')},
      {"text 200k window 4k", text, SmallWindow('n', 4096)},
      {"text 200k deflate64", text, Deflate64(65536)},
      {"text 200k window 1k x", text, SmallWindow('x', 1024)},
      {"big 750k x", big, PresetHelper('x')},
      {"text 200k n", text, PresetHelper('n')},
      {"unique trigrams 30k n", UniqueTrigrams(30000, 4), PresetHelper('n')},
  };
  return cases;
}

TEST(DeflateContext, OneContextThroughMixedInputsGivesTheOutputOfFreshMemory) {
  TSvDeflateContext context;
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : MixedSequence()) {
      const DeflateRun fresh = RunIn(c.input, c.helper, nullptr);
      const DeflateRun reused = RunIn(c.input, c.helper, &context);
      EXPECT_EQ(reused.checksum, fresh.checksum) << c.name << ", round " << round;
      EXPECT_TRUE(reused.output == fresh.output) << c.name << ", round " << round;
    }
  }
}

TEST(DeflateContext, ManySmallInputsUseUpTheReferencesAndStillMatchFreshMemory) {
  // About 3 MiB in small pieces: the table references run out several times, and every input
  // repeats text that earlier inputs left in the tables.
  TSvDeflateContext context;
  size_t total = 0;
  for (uint32_t i = 0; total < (3u << 20); ++i) {
    const Bytes input = TextLike(200 + (i * 7919) % 5000, i % 13);
    total += input.size();
    const char preset = "nnnxsf"[i % 6];
    const DeflateRun reused = RunIn(input, PresetHelper(preset), &context);
    const DeflateRun fresh = RunIn(input, PresetHelper(preset), nullptr);
    ASSERT_TRUE(reused.output == fresh.output) << "input " << i << ", " << input.size() << " bytes";
  }
}

TEST(DeflateContext, ACallThatFailedHalfWayLeavesNothingForTheNext) {
  const Bytes data = Concat2(TextLike(300000, 21), RandomBytes(100000, 22));
  TSvDeflateContext context;
  TSvDeflateHelper aborting = PresetHelper('n');
  aborting.SetStreamSize(-1);
  aborting.SetOnProgressStep([](int32_t p) {
    if (p >= 40) throw ESvAbortProgress("Aborted by the user");
  });
  EXPECT_THROW(RunIn(data, aborting, &context), ESvAbortProgress);
  for (const Bytes& next : {data, TextLike(1000, 21)}) {
    const DeflateRun reused = RunIn(next, PresetHelper('n'), &context);
    const DeflateRun fresh = RunIn(next, PresetHelper('n'), nullptr);
    EXPECT_TRUE(reused.output == fresh.output) << next.size();
  }
}

TEST(DeflateContextPool, LeasesOneContextPerHolderAndReusesThem) {
  TSvDeflateContextPool pool;
  std::set<TSvDeflateContext*> seen;
  {
    TSvDeflateContextPool::TLease a = pool.Acquire();
    TSvDeflateContextPool::TLease b = pool.Acquire();
    EXPECT_NE(&*a, &*b);
    seen = {&*a, &*b};
    EXPECT_EQ(pool.IdleCount(), 0u);
  }
  EXPECT_EQ(pool.IdleCount(), 2u);
  {
    TSvDeflateContextPool::TLease c = pool.Acquire();
    EXPECT_TRUE(seen.count(&*c));
    EXPECT_EQ(pool.IdleCount(), 1u);
  }
  // Threads that lease and compress at the same time each get a context of their own.
  const Bytes input = TextLike(50000, 5);
  const Bytes expected = DeflateWith(input, 'n');
  std::vector<std::thread> threads;
  std::vector<int> ok(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int k = 0; k < 5; ++k) {
        const TSvDeflateContextPool::TLease lease = pool.Acquire();
        ok[t] += RunIn(input, PresetHelper('n'), &*lease).output == expected;
      }
    });
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < 4; ++t) EXPECT_EQ(ok[t], 5) << t;
  EXPECT_LE(pool.IdleCount(), 4u);
}

}  // namespace
