// One input deflated on several threads: the joined pieces form one stream that zlib and the
// walker decode to the input (complete codes, one final block, nothing after it) around piece
// boundaries and for every kind of data; what cannot be split gives Deflate's exact bytes; the
// checksum and sizes are the single call's; abort, read and write failures pass through and
// stop the workers.
#include "deflate/SvDfPar.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>

#include "DeflateTestUtil.h"
#include "deflate/SvDfCtx.h"
#include "deflate/SvDfErrors.h"
#include "platform/Exceptions.h"
#include "platform/ThreadPool.h"

using namespace deflate_test;

namespace {

constexpr size_t kPiece = 65536;

DeflateRun RunParallel(const Bytes& aInput, TSvDeflateHelper aHelper, int32_t aThreads,
                       size_t aPieceSize = kPiece, TSvDeflateContextPool* aPool = nullptr) {
  TMemoryStream src;
  src.WriteBuffer(aInput.data(), static_cast<int64_t>(aInput.size()));
  src.SetPosition(0);
  TMemoryStream dst;
  DeflateRun run;
  TSvThreadPool threads(static_cast<unsigned>(std::max(aThreads - 1, 0)), 16);
  run.checksum = DeflateParallel(&src, &dst, &aHelper, &threads, aPool, aPieceSize);
  run.output.assign(dst.Memory(), dst.Memory() + dst.Size());
  run.normalSize = aHelper.NormalSize();
  run.compressedSize = aHelper.CompressedSize();
  return run;
}

uint32_t ZlibCrc(const Bytes& aData) {
  return static_cast<uint32_t>(crc32(0, aData.data(), static_cast<uInt>(aData.size())));
}

// Text, then noise, then zeros, then text again: every kind of block, in pieces that start in
// one kind and end in another.
Bytes Mixed(size_t aSize, uint32_t aSeed) {
  Bytes out;
  uint32_t part = 0;
  while (out.size() < aSize) {
    const size_t n =
        std::min<size_t>(aSize - out.size(), 20000 + (aSeed * 7919 + part * 104729) % 50000);
    Bytes piece = part % 4 == 0   ? TextLike(n, aSeed + part)
                  : part % 4 == 1 ? RandomBytes(n, aSeed + part)
                  : part % 4 == 2 ? Bytes(n, 0)
                                  : TextLike(n, aSeed);  // repeats earlier text: far matches
    out.insert(out.end(), piece.begin(), piece.end());
    ++part;
  }
  return out;
}

TEST(DeflateParallel, PiecesJoinIntoOneStreamAroundEveryBoundary) {
  struct Kind {
    const char* name;
    Bytes (*make)(size_t, uint32_t);
  };
  const Kind kinds[] = {
      {"text", [](size_t n, uint32_t s) { return TextLike(n, s); }},
      {"random", [](size_t n, uint32_t s) { return RandomBytes(n, s); }},
      {"zeros", [](size_t n, uint32_t) { return Bytes(n, 0); }},
      {"mixed", [](size_t n, uint32_t s) { return Mixed(n, s); }},
  };
  const size_t sizes[] = {kPiece + 1,     2 * kPiece - 1, 2 * kPiece,
                          2 * kPiece + 1, 3 * kPiece,     5 * kPiece + 17};
  for (const Kind& kind : kinds) {
    for (size_t size : sizes) {
      const Bytes input = kind.make(size, static_cast<uint32_t>(size));
      for (int32_t threads : {2, 3}) {
        const std::string what = std::string(kind.name) + ", " + std::to_string(size) + " bytes, " +
                                 std::to_string(threads) + " threads";
        const DeflateRun run = RunParallel(input, PresetHelper('n'), threads);
        ExpectRoundTrip(input, run.output, what);
        EXPECT_EQ(run.checksum, ZlibCrc(input)) << what;
        EXPECT_EQ(run.normalSize, static_cast<int64_t>(size)) << what;
        EXPECT_EQ(run.compressedSize, static_cast<int64_t>(run.output.size())) << what;
      }
    }
  }
}

TEST(DeflateParallel, EveryPresetAndTheSmallestPieces) {
  const Bytes input = Mixed(400000, 3);
  for (char preset : {'n', 'x', 'f', 's'}) {
    const DeflateRun run = RunParallel(input, PresetHelper(preset), 4, 32768);
    ExpectRoundTrip(input, run.output, std::string("preset ") + preset);
    EXPECT_EQ(run.checksum, ZlibCrc(input)) << preset;
  }
}

TEST(DeflateParallel, WhatIsNotSplitGivesTheSingleCallsBytes) {
  const Bytes text = TextLike(3 * kPiece, 4);
  struct Case {
    const char* name;
    Bytes input;
    TSvDeflateHelper helper;
    int32_t threads;
  };
  TSvDeflateHelper adler = PresetHelper('n');
  adler.SetOptions(adler.Options() | dfoAdler32);
  TSvDeflateHelper stored = PresetHelper('0');
  TSvDeflateHelper smallWindow = PresetHelper('n');
  smallWindow.SetWindowSize(4096);
  const Case cases[] = {
      {"one thread", text, PresetHelper('n'), 1},
      {"empty", Bytes{}, PresetHelper('n'), 2},
      {"one byte", Bytes{7}, PresetHelper('n'), 2},
      {"one piece exactly", TextLike(kPiece, 5), PresetHelper('n'), 2},
      {"Adler-32", text, adler, 2},
      {"stored only", text, stored, 2},
      {"4 KiB window", text, smallWindow, 2},
  };
  for (const Case& c : cases) {
    const DeflateRun parallel = RunParallel(c.input, c.helper, c.threads);
    const DeflateRun single = RunDeflate(c.input, c.helper);
    EXPECT_TRUE(parallel.output == single.output) << c.name;
    EXPECT_EQ(parallel.checksum, single.checksum) << c.name;
    EXPECT_EQ(parallel.normalSize, single.normalSize) << c.name;
    EXPECT_EQ(parallel.compressedSize, single.compressedSize) << c.name;
  }
}

TEST(DeflateParallel, CompressesAlmostAsWellAsOneCall) {
  // Pieces of the default size lose their first window's worth of history only in part (the
  // dictionary), a byte boundary and their open block: well under half a per cent.
  const Bytes input = Mixed(6 << 20, 9);
  const DeflateRun single = RunDeflate(input, PresetHelper('n'));
  const DeflateRun parallel = RunParallel(input, PresetHelper('n'), 2, kSvDfPieceSize);
  ExpectRoundTrip(input, parallel.output, "6 MiB mixed");
  EXPECT_LT(static_cast<double>(parallel.output.size()),
            static_cast<double>(single.output.size()) * 1.005);
}

// Lines of a server log: text whose many similar lines reward the "n" preset's deeper search.
Bytes LogLines(size_t aSize, uint32_t aSeed) {
  std::mt19937 engine(aSeed);
  const auto rng = [&engine] { return static_cast<unsigned>(engine()); };
  static const char* const kLevels[] = {"INFO", "WARN", "DEBUG", "ERROR"};
  static const char* const kPaths[] = {"/api/v1/items/", "/api/v1/users/", "/static/img/",
                                       "/login?next=/home/"};
  std::string text;
  while (text.size() < aSize) {
    char line[200];
    std::snprintf(line, sizeof line,
                  "2027-01-%02u %02u:%02u:%02u.%03u %s [worker-%u] GET %s%u status=%u bytes=%u\n",
                  rng() % 28 + 1, rng() % 24, rng() % 60, rng() % 60, rng() % 1000,
                  kLevels[rng() % 4], rng() % 16, kPaths[rng() % 4], rng() % 100000,
                  rng() % 2 ? 200u : 404u, rng() % 65536);
    text += line;
  }
  text.resize(aSize);
  return Bytes(text.begin(), text.end());
}

// The "n" preset searches deeper once a block shows text: one call decides that once, at the
// first block whose input lands on exactly 1024 bytes, and keeps it for the rest. Every piece
// searches as that call does: pieces that never decided made log files 4 % larger than one call,
// and pieces that each decided for themselves made a log behind a binary start (which one call
// does not double for) 4 % smaller, at a third more work.
TEST(DeflateParallel, EveryPieceSearchesAsDeepAsOneCall) {
  const Bytes log = LogLines(24 * kPiece, 10);
  Bytes binaryStart(4096 + log.size());
  const Bytes noise = RandomBytes(4096, 11);
  std::copy(noise.begin(), noise.end(), binaryStart.begin());
  binaryStart[100] = 0;  // a zero byte in its first kilobyte
  std::copy(log.begin(), log.end(), binaryStart.begin() + 4096);
  const struct {
    const char* name;
    const Bytes& input;
  } cases[] = {{"log lines", log}, {"log lines behind a binary start", binaryStart}};
  for (const auto& c : cases) {
    const DeflateRun single = RunDeflate(c.input, PresetHelper('n'));
    const DeflateRun parallel = RunParallel(c.input, PresetHelper('n'), 3);
    ExpectRoundTrip(c.input, parallel.output, c.name);
    const double ratio =
        static_cast<double>(parallel.output.size()) / static_cast<double>(single.output.size());
    EXPECT_NEAR(ratio, 1.0, 0.005) << c.name << ": " << parallel.output.size()
                                   << " bytes against " << single.output.size();
  }
}

TEST(DeflateParallel, WorkersUseThePoolsContexts) {
  TSvDeflateContextPool pool;
  const Bytes input = TextLike(6 * kPiece, 6);
  for (int round = 0; round < 3; ++round) {
    const DeflateRun run = RunParallel(input, PresetHelper('n'), 3, kPiece, &pool);
    ExpectRoundTrip(input, run.output, "round " + std::to_string(round));
  }
  // A context per thread that deflated at once (two workers and the caller), reused.
  EXPECT_GE(pool.IdleCount(), 1u);
  EXPECT_LE(pool.IdleCount(), 3u);
}

// A source that counts what is read from it and fails once aFailAt bytes have been read.
class CountingSource : public TStream {
 public:
  CountingSource(const Bytes& aData, int64_t aFailAt = -1) : FData(aData), FFailAt(aFailAt) {}
  int64_t Read(void* aBuffer, int64_t aCount) override {
    if (FFailAt >= 0 && FPosition + aCount > FFailAt) throw EReadError();
    const int64_t n = std::min<int64_t>(aCount, static_cast<int64_t>(FData.size()) - FPosition);
    if (n <= 0) return 0;
    std::memcpy(aBuffer, FData.data() + FPosition, static_cast<size_t>(n));
    FPosition += n;
    read += n;
    return n;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t aOffset, TSeekOrigin aOrigin) override {
    if (aOrigin == TSeekOrigin::Current) aOffset += FPosition;
    if (aOrigin == TSeekOrigin::End) aOffset += static_cast<int64_t>(FData.size());
    FPosition = aOffset;
    return FPosition;
  }
  std::atomic<int64_t> read{0};

 private:
  const Bytes& FData;
  int64_t FFailAt;
  int64_t FPosition = 0;
};

TEST(DeflateParallel, AbortStopsReadingAndTheWorkersPromptly) {
  // Large pieces, so that a worker that finished its piece after the abort would be seen.
  constexpr size_t kLargePiece = 2 << 20;
  const Bytes input = TextLike(16 * kLargePiece, 7);
  CountingSource src(input);
  TMemoryStream dst;
  TSvDeflateHelper h = PresetHelper('n');
  h.SetStreamSize(-1);
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  Clock::time_point aborted;
  h.SetOnProgressStep([&](int32_t) {
    aborted = Clock::now();
    throw ESvAbortProgress("Aborted by the user");
  });
  TSvThreadPool threads(1, 16);
  EXPECT_THROW(DeflateParallel(&src, &dst, &h, &threads, nullptr, kLargePiece), ESvAbortProgress);
  const Clock::time_point returned = Clock::now();
  // The first report comes after the first piece; the reader is at most a ring (three pieces
  // per thread) ahead of it.
  EXPECT_LE(src.read.load(), static_cast<int64_t>(7 * kLargePiece));
  EXPECT_GT(dst.Size(), 0);
  // Both workers were in the middle of a piece when the abort came: they gave up at once
  // instead of finishing it, which takes about as long as the first piece took.
  EXPECT_LT((returned - aborted).count(), (aborted - start).count() / 2)
      << (returned - aborted).count() / 1e6 << " ms after " << (aborted - start).count() / 1e6;
}

TEST(DeflateParallel, ReadAndWriteFailuresPassThrough) {
  const Bytes input = Mixed(8 * kPiece, 8);
  {
    CountingSource src(input, static_cast<int64_t>(5 * kPiece + 100));
    TMemoryStream dst;
    TSvDeflateHelper h = PresetHelper('n');
    TSvThreadPool threads(1, 16);
    EXPECT_THROW(DeflateParallel(&src, &dst, &h, &threads, nullptr, kPiece), EReadError);
  }
  {
    class Refusing : public TStream {
     public:
      int64_t Read(void*, int64_t) override { return 0; }
      int64_t Write(const void*, int64_t aCount) override { return aCount > 10 ? 10 : aCount; }
      int64_t Seek(int64_t, TSeekOrigin) override { return 0; }
    } dst;
    TMemoryStream src;
    src.WriteBuffer(input.data(), static_cast<int64_t>(input.size()));
    src.SetPosition(0);
    TSvDeflateHelper h = PresetHelper('n');
    TSvThreadPool threads(1, 16);
    EXPECT_THROW(DeflateParallel(&src, &dst, &h, &threads, nullptr, kPiece), ESvDeflateError);
  }
}

}  // namespace
