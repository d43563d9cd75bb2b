// Speed, output size and working memory of the Deflate encoder next to zlib's raw deflate
// (windowBits -15) at levels 1, 6 and 9, in one run over the corpora of make_corpora.sh.
// Usage: sv_deflate_bench [--mb N] [--corpus NAME] [--coder NAME] [--repeat N] CORPUS_FOLDER
// Both coders read from memory; ours also computes the CRC-32 of its input, zlib does not.
// Speeds are given per second of the coder thread's CPU time (steady on a shared machine) and
// per second of wall time.
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "deflate/SvDfBase.h"
#include "deflate/SvDfEnc.h"
#include "platform/Stream.h"

// ---- Heap accounting: the peak of live bytes while one call runs
// ----------------------------------

namespace {
// Bytes requested and not yet released, without the header that Allocate puts in front. Blocks
// from AllocateAligned count with their padding. Both counters are atomic because any thread may
// allocate.
std::atomic<size_t> gLive{0};
std::atomic<size_t> gPeak{0};
// The size needs only the first bytes of the header; the full 16 keep the returned address on the
// 16-byte boundary that malloc gives on common 64-bit platforms.
constexpr size_t kHeader = 16;

// Stores the requested size in front of the block, so that Release can subtract the same amount
// without being told it.
void* Allocate(size_t n) {
  auto* block = static_cast<size_t*>(std::malloc(n + kHeader));
  if (!block) throw std::bad_alloc();
  *block = n;
  const size_t live = gLive.fetch_add(n) + n;
  size_t peak = gPeak.load();
  // Raises the peak without a lock. A failed exchange reloads `peak`, so the loop ends either when
  // this value is stored or when another thread has already stored one at least as high.
  while (live > peak && !gPeak.compare_exchange_weak(peak, live)) {
  }
  return reinterpret_cast<char*>(block) + kHeader;
}

// Accepts only pointers that came from Allocate, since it reads the size from the header in front
// of them.
void Release(void* p) {
  if (!p) return;
  auto* block = reinterpret_cast<size_t*>(static_cast<char*>(p) - kHeader);
  gLive.fetch_sub(*block);
  std::free(block);
}

// Over-aligned blocks keep their size and the malloc'ed start just before the aligned address.
void* AllocateAligned(size_t n, std::align_val_t al) {
  // The extra `align + kHeader` bytes leave room for the rounding and for the saved pointer. With
  // raw at 0x1010 and an alignment of 64, p becomes 0x1040 and the pointer sits at 0x1038.
  const size_t align = static_cast<size_t>(al) < kHeader ? kHeader : static_cast<size_t>(al);
  char* raw = static_cast<char*>(Allocate(n + align + kHeader));
  uintptr_t p = (reinterpret_cast<uintptr_t>(raw) + kHeader + align - 1) & ~(uintptr_t(align) - 1);
  reinterpret_cast<char**>(p)[-1] = raw;
  return reinterpret_cast<void*>(p);
}

// The aligned address is not the one Allocate returned, so the saved start has to be fetched
// before Release can find the header.
void ReleaseAligned(void* p) {
  if (p) Release(reinterpret_cast<char**>(p)[-1]);
}
}  // namespace

// Replacing the global operators counts every C++ allocation of the program, standard containers
// included. Direct malloc calls, such as those of zlib's default allocator, pass by uncounted.
void* operator new(size_t n) { return Allocate(n); }
void* operator new[](size_t n) { return Allocate(n); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
// The sized forms ignore the size argument, as the header already holds it.
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }
void* operator new(size_t n, std::align_val_t al) { return AllocateAligned(n, al); }
void* operator new[](size_t n, std::align_val_t al) { return AllocateAligned(n, al); }
void operator delete(void* p, std::align_val_t) noexcept { ReleaseAligned(p); }
void operator delete[](void* p, std::align_val_t) noexcept { ReleaseAligned(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { ReleaseAligned(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { ReleaseAligned(p); }

namespace {

// A destination that only counts.
class CountingSink : public TStream {
 public:
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void*, int64_t count) override {
    FCount += count;
    return count;
  }
  // Nothing is stored, so a seek moves nothing and reports the bytes counted so far.
  int64_t Seek(int64_t, TSeekOrigin) override { return FCount; }
  int64_t FCount = 0;
};

// A read-only stream over a buffer owned elsewhere.
class BufferSource : public TStream {
 public:
  // Keeps a reference, not a copy: the vector must outlive the stream and keep its contents.
  explicit BufferSource(const std::vector<uint8_t>& data) : FData(data) {}
  int64_t Read(void* buffer, int64_t count) override {
    const int64_t n = std::min<int64_t>(count, static_cast<int64_t>(FData.size()) - FPos);
    // Covers the end of the data and also a position that Seek has set beyond it.
    if (n <= 0) return 0;
    std::memcpy(buffer, FData.data() + FPos, static_cast<size_t>(n));
    FPos += n;
    return n;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    const int64_t base = origin == TSeekOrigin::Beginning ? 0
                         : origin == TSeekOrigin::Current ? FPos
                                                          : static_cast<int64_t>(FData.size());
    FPos = base + offset;
    return FPos;
  }

 private:
  const std::vector<uint8_t>& FData;
  int64_t FPos = 0;
};

// CPU time of this thread: other work on a shared machine barely moves it.
double ThreadSeconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Result {
  double cpuSeconds;
  double seconds;
  int64_t outBytes;
  size_t peakHeap;
};

// Runs one encoder pass with the preset letter. The streams and the helper are set up before the
// clocks start, so their cost is not in the times.
Result RunSorvane(const std::vector<uint8_t>& data, char preset) {
  BufferSource src(data);
  CountingSink dst;
  TSvDeflateHelper helper;
  helper.ApplyPreset(preset);
  helper.SetStreamSize(static_cast<int64_t>(data.size()));
  // The baseline is taken after the input and the helper exist, so the reported peak is only what
  // Deflate adds. Resetting gPeak to it drops the higher peaks of earlier runs and keeps the
  // subtraction from going below zero.
  const size_t before = gLive.load();
  gPeak.store(before);
  const double c0 = ThreadSeconds();
  const auto t0 = std::chrono::steady_clock::now();
  Deflate(&src, &dst, &helper);
  const auto t1 = std::chrono::steady_clock::now();
  const double c1 = ThreadSeconds();
  return {c1 - c0, std::chrono::duration<double>(t1 - t0).count(), dst.FCount,
          gPeak.load() - before};
}

Result RunZlib(const std::vector<uint8_t>& data, int level) {
  // Output is counted and then overwritten by the next call, so this buffer never grows with the
  // input.
  std::vector<uint8_t> out(1 << 16);
  z_stream z{};
  const size_t before = gLive.load();
  gPeak.store(before);
  const double c0 = ThreadSeconds();
  const auto t0 = std::chrono::steady_clock::now();
  // Set-up and deflateEnd lie inside the timed span, so zlib's own allocations are part of its
  // time.
  deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  int64_t total = 0;
  int rc;
  do {
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    // With Z_FINISH, zlib returns Z_OK while it still needs output space and Z_STREAM_END when
    // done. An output of 150 000 bytes takes three rounds: 65 536, 65 536 and 18 928.
    rc = deflate(&z, Z_FINISH);
    total += static_cast<int64_t>(out.size() - z.avail_out);
  } while (rc == Z_OK);
  deflateEnd(&z);
  const auto t1 = std::chrono::steady_clock::now();
  const double c1 = ThreadSeconds();
  // The heap figure is a placeholder, because the counters do not see zlib's memory; main prints a
  // dash for it.
  return {c1 - c0, std::chrono::duration<double>(t1 - t0).count(), total, 0};
}

// Reads at most `limit` bytes, where 0 means the whole file. A file that cannot be opened gives an
// empty vector, which main reports as a missing corpus.
std::vector<uint8_t> Load(const std::string& path, size_t limit) {
  // Opening at the end lets tellg give the size; the seek back to 0 must come before the read.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  size_t size = static_cast<size_t>(in.tellg());
  if (limit && size > limit) size = limit;
  std::vector<uint8_t> data(size);
  in.seekg(0);
  in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(size));
  return data;
}

struct Coder {
  std::string name;
  std::function<Result(const std::vector<uint8_t>&)> run;
  // Decides whether the heap column shows a number.
  bool ours;
};

}  // namespace

int main(int argc, char** argv) {
  std::string folder;
  size_t limit = 0;
  std::string onlyCorpus, onlyCoder;
  int repeat = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Megabytes are decimal: `--mb 5` keeps the first 5 000 000 bytes of each corpus. The `++i`
    // consumes the value, so it is not taken for the folder.
    if (a == "--mb" && i + 1 < argc)
      limit = std::stoul(argv[++i]) * 1000000;
    else if (a == "--corpus" && i + 1 < argc)
      onlyCorpus = argv[++i];
    else if (a == "--coder" && i + 1 < argc)
      onlyCoder = argv[++i];
    else if (a == "--repeat" && i + 1 < argc)
      repeat = std::max(1, std::stoi(argv[++i]));
    else
      folder = a;
  }
  if (folder.empty()) {
    std::fprintf(stderr,
                 "usage: %s [--mb N] [--corpus NAME] [--coder NAME] [--repeat N] CORPUS_FOLDER\n",
                 argv[0]);
    return 2;
  }
  // The order is the row order of the table and puts each zlib level beside presets of ours for
  // comparison.
  const std::vector<Coder> coders = {
      {"sorvane superfast", [](auto& d) { return RunSorvane(d, 's'); }, true},
      {"zlib -1", [](auto& d) { return RunZlib(d, 1); }, false},
      {"sorvane fast", [](auto& d) { return RunSorvane(d, 'f'); }, true},
      {"sorvane normal", [](auto& d) { return RunSorvane(d, 'n'); }, true},
      {"zlib -6", [](auto& d) { return RunZlib(d, 6); }, false},
      {"sorvane maximum", [](auto& d) { return RunSorvane(d, 'x'); }, true},
      {"zlib -9", [](auto& d) { return RunZlib(d, 9); }, false},
  };
  std::printf("%-8s %-18s %9s %9s %12s %7s %10s\n", "corpus", "coder", "MB/s cpu", "MB/s wall",
              "output", "ratio", "heap KiB");
  for (const char* corpus : {"text", "elf", "random"}) {
    // The corpus name must match in full, whereas the coder name below matches on any part:
    // `--coder zlib` runs all three zlib levels.
    if (!onlyCorpus.empty() && onlyCorpus != corpus) continue;
    const std::vector<uint8_t> data = Load(folder + "/" + corpus + ".bin", limit);
    if (data.empty()) {
      std::fprintf(stderr, "missing corpus %s/%s.bin\n", folder.c_str(), corpus);
      return 1;
    }
    // Every round runs every coder once, so that disturbances by other work on the machine hit
    // all of them alike; each keeps its fastest round.
    std::vector<Result> best(coders.size());
    // Marks the coders that have a result, so the first one is copied whole and those filtered out
    // print no row.
    std::vector<bool> seen(coders.size(), false);
    for (int round = 0; round < repeat; ++round) {
      for (size_t i = 0; i < coders.size(); ++i) {
        if (!onlyCoder.empty() && coders[i].name.find(onlyCoder) == std::string::npos) continue;
        const Result r = coders[i].run(data);
        if (!seen[i]) {
          best[i] = r;
          seen[i] = true;
        } else {
          // The two minima are taken separately and may come from different rounds. Output size
          // and heap peak stay those of the first round.
          best[i].cpuSeconds = std::min(best[i].cpuSeconds, r.cpuSeconds);
          best[i].seconds = std::min(best[i].seconds, r.seconds);
        }
      }
    }
    for (size_t i = 0; i < coders.size(); ++i) {
      if (!seen[i]) continue;
      const Result& r = best[i];
      char heap[32] = "-";
      if (coders[i].ours) std::snprintf(heap, sizeof heap, "%zu", r.peakHeap / 1024);
      // Speed is measured on the input, not the output: 25 MB in 0.5 s prints as 50.0. The ratio
      // is output over input, so smaller is better.
      const double mb = static_cast<double>(data.size()) / 1e6;
      std::printf("%-8s %-18s %9.1f %9.1f %12lld %7.4f %10s\n", corpus, coders[i].name.c_str(),
                  mb / r.cpuSeconds, mb / r.seconds, static_cast<long long>(r.outBytes),
                  static_cast<double>(r.outBytes) / static_cast<double>(data.size()), heap);
      // Pushes the row out at once, so progress shows even when the output goes to a pipe or file.
      std::fflush(stdout);
    }
  }
  return 0;
}
