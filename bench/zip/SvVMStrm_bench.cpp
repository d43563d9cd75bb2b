// Sequential throughput of the virtual memory stream next to a plain memory stream: writing
// and reading back data that fits in its pages, and data 32 times its page limit (swapped).
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/Stream.h"
#include "zip/SvVMStrm.h"

namespace {

constexpr int64_t kChunk = 64 * 1024;

template <class S>
void WriteThenRead(benchmark::State& state) {
  const int64_t total = state.range(0);
  std::vector<uint8_t> chunk(kChunk, 0x5A);
  for (auto _ : state) {
    S s;
    for (int64_t done = 0; done < total; done += kChunk) s.WriteBuffer(chunk.data(), kChunk);
    s.SetPosition(0);
    for (int64_t done = 0; done < total; done += kChunk) s.ReadBuffer(chunk.data(), kChunk);
    benchmark::DoNotOptimize(chunk.data());
  }
  state.SetBytesProcessed(state.iterations() * total * 2);
}

}  // namespace

BENCHMARK_TEMPLATE(WriteThenRead, TMemoryStream)
    ->Arg(8 << 20)
    ->Arg(256 << 20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(WriteThenRead, TSvVirtualMemoryStream)
    ->Arg(8 << 20)
    ->Arg(256 << 20)
    ->Unit(benchmark::kMillisecond);
