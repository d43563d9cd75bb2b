// CRC-32 throughput: our update (folding where the CPU has it), our table-only update, and
// zlib's crc32, on the same 64 MiB buffer, best of several runs; prints MB/s and the ratio.
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "platform/Crc32.h"

namespace {

// The size is a multiple of 8, so the 8-byte fill in main ends exactly at the end of the buffer,
// and it fits the uInt length that zlib's crc32 takes.
constexpr size_t kBufferSize = size_t{64} << 20;
constexpr int kRuns = 7;

// Hands back the last checksum through `result`, which keeps the work observable and lets main
// compare the three methods.
template <class F>
double BestMegabytesPerSecond(F&& run, uint32_t& result) {
  double best = 0;
  for (int i = 0; i < kRuns; ++i) {
    const auto start = std::chrono::steady_clock::now();
    result = run();
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    // MB here means 1e6 bytes, so the buffer counts as about 67.1 MB; a run of 0.01 s gives about
    // 6711 MB/s.
    best = std::max(best, kBufferSize / 1e6 / seconds.count());
  }
  return best;
}

}  // namespace

int main() {
  std::vector<uint8_t> buffer(kBufferSize);
  // The fixed seed gives the same data, and so the same CRC, on every start.
  std::mt19937_64 rng(42);
  for (size_t i = 0; i < buffer.size(); i += 8) {
    const uint64_t v = rng();
    std::memcpy(buffer.data() + i, &v, 8);
  }
  uint32_t ours = 0, portable = 0, zlib = 0;
  const double oursMBs =
      BestMegabytesPerSecond([&] { return Crc32Of(buffer.data(), buffer.size()); }, ours);
  // This function works on the raw register, so the caller supplies the all-ones start value and
  // the final inversion itself.
  const double portableMBs = BestMegabytesPerSecond(
      [&] { return ~UpdateCrc32RegisterPortable(0xFFFFFFFFu, buffer.data(), buffer.size()); },
      portable);
  const double zlibMBs = BestMegabytesPerSecond(
      [&] {
        return static_cast<uint32_t>(crc32(0, buffer.data(), static_cast<uInt>(buffer.size())));
      },
      zlib);
  std::printf("CRC-32 over %zu MiB, best of %d runs\n", kBufferSize >> 20, kRuns);
  std::printf("  sorvane (dispatch)  %9.0f MB/s  crc %08x\n", oursMBs, ours);
  std::printf("  sorvane (tables)    %9.0f MB/s  crc %08x\n", portableMBs, portable);
  std::printf("  zlib %-14s %9.0f MB/s  crc %08x\n", zlibVersion(), zlibMBs, zlib);
  std::printf("  ratio sorvane/zlib  %9.2f\n", oursMBs / zlibMBs);
  // The speeds only mean something if all three agree, so a difference makes the exit code 1.
  if (ours != zlib || portable != zlib) {
    std::printf("MISMATCH\n");
    return 1;
  }
  return 0;
}
