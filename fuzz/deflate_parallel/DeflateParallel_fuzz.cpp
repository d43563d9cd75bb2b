// Fuzz target: one input deflated on several threads against the single-threaded stream. The
// first byte chooses the threads (2..4), the piece size and the preset; the rest is read as a
// program (ExpandInput.h) that builds an input of up to 300 000 bytes, so that runs, noise and
// copies from far back straddle piece boundaries. Both streams must inflate (zlib) to the same
// bytes, the input; the parallel one must have complete codes and one final block (the walker),
// and the same CRC-32 and sizes as the single call.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "DeflateStreamCheck.h"
#include "ExpandInput.h"
#include "deflate/SvDfBase.h"
#include "deflate/SvDfEnc.h"
#include "deflate/SvDfPar.h"
#include "platform/Stream.h"
#include "platform/ThreadPool.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kMaxExpanded = 300000;
constexpr size_t kPieceSizes[] = {32768, 40000, 65536, 100000};

void Check(bool aOk, const char* aWhat, int aThreads, size_t aPiece, size_t aSize) {
  if (aOk) return;
  std::fprintf(stderr,
               "parallel deflate failed: %s (%d threads, pieces of %zu bytes, %zu input bytes)\n",
               aWhat, aThreads, aPiece, aSize);
  std::abort();
}

struct TRun {
  Bytes stream;
  uint32_t crc = 0;
  int64_t normalSize = 0;
  int64_t compressedSize = 0;
};

TRun Run(const Bytes& aInput, char aPreset, int aThreads, size_t aPiece) {
  TMemoryStream src;
  src.WriteBuffer(aInput.data(), static_cast<int64_t>(aInput.size()));
  src.SetPosition(0);
  TMemoryStream dst;
  TSvDeflateHelper h;
  h.ApplyPreset(aPreset);
  TRun run;
  if (aThreads > 1) {
    TSvThreadPool pool(static_cast<unsigned>(aThreads - 1), 16);
    run.crc = DeflateParallel(&src, &dst, &h, &pool, nullptr, aPiece);
  } else {
    run.crc = Deflate(&src, &dst, &h);
  }
  run.stream.assign(dst.Memory(), dst.Memory() + dst.Size());
  run.normalSize = h.NormalSize();
  run.compressedSize = h.CompressedSize();
  return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t control = size > 0 ? data[0] : 0;
  const int threads = 2 + control % 3;
  const size_t piece = kPieceSizes[(control >> 2) % 4];
  const char preset = "nxfs"[(control >> 4) % 4];
  const Bytes input = fuzz_input::Expand(data + (size > 0), size - (size > 0), kMaxExpanded);

  const TRun single = Run(input, preset, 1, piece);
  const TRun parallel = Run(input, preset, threads, piece);
  const auto a = deflate_check::ZlibInflateRaw(single.stream.data(), single.stream.size());
  const auto b = deflate_check::ZlibInflateRaw(parallel.stream.data(), parallel.stream.size());
  Check(a.has_value() && *a == input, "the single-threaded stream", threads, piece, input.size());
  Check(b.has_value(), "zlib rejects the parallel stream", threads, piece, input.size());
  Check(*a == *b, "the streams inflate to different bytes", threads, piece, input.size());
  deflate_check::Walker walker;
  const deflate_check::WalkResult walk =
      walker.Walk(parallel.stream.data(), parallel.stream.size());
  if (!walk.ok) std::fprintf(stderr, "%s\n", walk.error.c_str());
  Check(walk.ok && walk.output == input, "walker (incomplete code, early final block?)", threads,
        piece, input.size());
  Check(walk.farMinMatches == 0, "3-byte match more than 4096 back", threads, piece, input.size());
  Check(parallel.crc == single.crc, "CRC-32", threads, piece, input.size());
  Check(parallel.normalSize == single.normalSize, "NormalSize", threads, piece, input.size());
  Check(parallel.compressedSize == static_cast<int64_t>(parallel.stream.size()), "CompressedSize",
        threads, piece, input.size());
  return 0;
}
