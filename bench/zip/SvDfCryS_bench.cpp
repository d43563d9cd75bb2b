// Throughput of the traditional cipher's bulk encryption (long runs in lanes, writes of a few
// KiB, runs too short for lanes), next to CRC-32 of the same buffer; and of decrypting a batch
// of independent runs as the archive check does, the portable path next to the one DecodeRuns
// picks for this CPU.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "platform/Crc32.h"
#include "zip/SvDfCryS.h"

namespace {

void CipherEncodeBuffer(benchmark::State& state) {
  std::vector<uint8_t> buffer(static_cast<size_t>(state.range(0)), 0x41);
  TSvZipEncryptEngine engine;
  TSvZipEncryptHeader header;
  engine.CreateHeader(header, "benchmark", 0);
  for (auto _ : state) {
    engine.EncodeBuffer(buffer.data(), buffer.size());
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void Crc32Buffer(benchmark::State& state) {
  std::vector<uint8_t> buffer(static_cast<size_t>(state.range(0)), 0x41);
  uint32_t crc = 0;
  for (auto _ : state) {
    crc = UpdateCrc32Register(crc, buffer.data(), buffer.size());
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The lengths of the runs of one batch of decryption: 0: 16 runs of 64 KiB; 1: 32 of 32 KiB;
// 2: 64 of 16 KiB; 3: 200 of 0 to 10 KiB (about 5 KiB on average, a few empty or shorter than
// 16 bytes); 4: one run of 1 MiB; 5: 10 runs of 100 KiB.
std::vector<size_t> RunLengths(int64_t shape) {
  switch (shape) {
    case 0: return std::vector<size_t>(16, 64 << 10);
    case 1: return std::vector<size_t>(32, 32 << 10);
    case 2: return std::vector<size_t>(64, 16 << 10);
    case 3: {
      std::vector<size_t> lengths;
      uint32_t x = 12345;
      for (int i = 0; i < 200; ++i) {
        x = x * 1103515245 + 12345;
        lengths.push_back(i % 23 == 0 ? i % 15 : (x >> 8) % (10 << 10));
      }
      return lengths;
    }
    case 4: return {size_t{1} << 20};
    default: return std::vector<size_t>(10, 100 << 10);
  }
}

template <void (*Decode)(TSvZipDecodeRun*, size_t)>
void CipherDecodeRuns(benchmark::State& state) {
  const std::vector<size_t> lengths = RunLengths(state.range(0));
  size_t total = 0;
  for (size_t n : lengths) total += n;
  std::vector<uint8_t> buffer(total, 0x41);
  std::vector<TSvZipDecodeRun> runs;
  size_t at = 0;
  for (size_t i = 0; i < lengths.size(); ++i) {
    const uint32_t seed = static_cast<uint32_t>(i) * 0x9E3779B9u;
    runs.push_back({{{seed, seed ^ 0x5555, ~seed}}, buffer.data() + at, lengths[i]});
    at += lengths[i];
  }
  for (auto _ : state) {
    Decode(runs.data(), runs.size());
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(total));
  state.counters["runs"] = static_cast<double>(runs.size());
}

}  // namespace

BENCHMARK_TEMPLATE(CipherDecodeRuns, DecodeRunsPortable)->DenseRange(0, 5);
BENCHMARK_TEMPLATE(CipherDecodeRuns, DecodeRuns)->DenseRange(0, 5);
BENCHMARK(CipherEncodeBuffer)->Arg(1 << 20)->Arg(64 << 10)->Arg(4 << 10)->Arg(500);
BENCHMARK(Crc32Buffer)->Arg(1 << 20);
