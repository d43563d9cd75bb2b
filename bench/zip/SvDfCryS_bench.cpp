// Throughput of the traditional cipher's bulk encryption (long runs in lanes, writes of a few
// KiB, runs too short for lanes), next to CRC-32 of the same buffer.
#include <benchmark/benchmark.h>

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

}  // namespace

BENCHMARK(CipherEncodeBuffer)->Arg(1 << 20)->Arg(64 << 10)->Arg(4 << 10)->Arg(500);
BENCHMARK(Crc32Buffer)->Arg(1 << 20);
