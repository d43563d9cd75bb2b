// The item path (CompressStreamItem: best method, normal preset, password) next to bare Deflate
// on the same data, so the cost of the scratch stream, the copy and the cipher shows as a
// ratio. Data: 64 MiB of generated text (Zipf-distributed words, numbers, line breaks), which
// Deflate shrinks about 3:1, and 64 MiB of incompressible bytes (the item path stores those).
// Two parts of the path are measured on their own, to show what it costs by design: the
// best-method trial (Deflate into a scratch virtual memory stream) and the store fallback
// (read again, CRC-32 and encrypt, into a sink that costs nothing). With a second core the
// item path writes the encrypted stored form ahead during the trial, so for incompressible data
// the fallback's time overlaps the trial's instead of following it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "deflate/SvDfBase.h"
#include "deflate/SvDfEnc.h"
#include "platform/Stream.h"
#include "zip/SvDfCryS.h"
#include "zip/SvVMStrm.h"
#include "zip/SvZipArc.h"
#include "zip/SvZipItem.h"
#include "zip/SvZipPrc.h"

namespace {

constexpr size_t kDataSize = 64u << 20;

std::vector<uint8_t> GeneratedText(size_t size) {
  std::mt19937 g(42);
  std::vector<std::string> vocabulary;
  for (int i = 0; i < 4000; ++i) {
    std::string w;
    const int len = 2 + static_cast<int>(g() % 9);
    for (int k = 0; k < len; ++k) w += static_cast<char>('a' + g() % 26);
    vocabulary.push_back(w);
  }
  std::vector<double> weights;
  for (int i = 0; i < 4000; ++i) weights.push_back(1.0 / (i + 1));
  std::discrete_distribution<int> pick(weights.begin(), weights.end());
  std::vector<uint8_t> out;
  out.reserve(size + 64);
  while (out.size() < size) {
    const int r = static_cast<int>(g() % 100);
    std::string piece = r < 3 ? std::to_string(g() % 100000) : vocabulary[pick(g)];
    piece += r < 8 ? '\n' : ' ';
    out.insert(out.end(), piece.begin(), piece.end());
  }
  out.resize(size);
  return out;
}

std::vector<uint8_t> Noise(size_t size) {
  std::mt19937_64 g(7);
  std::vector<uint8_t> out(size);
  for (size_t i = 0; i + 8 <= size; i += 8) {
    const uint64_t v = g();
    std::memcpy(&out[i], &v, 8);
  }
  return out;
}

const std::vector<uint8_t>& Data(int kind) {
  static const std::vector<uint8_t> text = GeneratedText(kDataSize);
  static const std::vector<uint8_t> noise = Noise(kDataSize);
  return kind == 0 ? text : noise;
}

// Accepts and counts everything.
class TNullStream : public TStream {
 public:
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void*, int64_t count) override {
    FSize += count;
    return count;
  }
  int64_t Seek(int64_t, TSeekOrigin) override { return FSize; }
  int64_t Size() override { return FSize; }

 private:
  int64_t FSize = 0;
};

TMemoryStream& Input(int kind) {
  static TMemoryStream streams[2];
  TMemoryStream& s = streams[kind];
  if (s.Size() == 0) s.WriteBuffer(Data(kind).data(), static_cast<int64_t>(kDataSize));
  s.SetPosition(0);
  return s;
}

void BareDeflate(benchmark::State& state) {
  TMemoryStream& input = Input(static_cast<int>(state.range(0)));
  int64_t compressed = 0;
  for (auto _ : state) {
    input.SetPosition(0);
    TNullStream sink;
    TSvDeflateHelper helper;
    helper.ApplyPreset('n');
    helper.SetStreamSize(input.Size());
    benchmark::DoNotOptimize(Deflate(&input, &sink, &helper));
    compressed = sink.Size();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kDataSize));
  state.counters["ratio"] = static_cast<double>(compressed) / kDataSize;
}

void ItemPath(benchmark::State& state) {
  TMemoryStream& input = Input(static_cast<int>(state.range(0)));
  TMemoryStream archiveStream;
  TSvZipArchive archive(&archiveStream, u"bench.zip");
  archive.SetPassword("benchmark-password");
  archive.SetCompressionMethodToUse(smBestMethod);
  archive.SetDeflationOption(doNormal);
  int64_t compressed = 0;
  for (auto _ : state) {
    input.SetPosition(0);
    TSvZipItem item;
    item.SetFileName(u"data.bin");
    TSvVirtualMemoryStream output;
    CompressStreamItem(&archive, &item, &output, &input);
    compressed = item.CompressedSize();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kDataSize));
  state.counters["ratio"] = static_cast<double>(compressed) / kDataSize;
}

TSvZipArchive& BenchArchive() {
  static TMemoryStream archiveStream;
  static TSvZipArchive archive(&archiveStream, u"bench.zip");
  archive.SetPassword("benchmark-password");
  archive.SetCompressionMethodToUse(smBestMethod);
  archive.SetDeflationOption(doNormal);
  return archive;
}

void TrialIntoScratch(benchmark::State& state) {
  TMemoryStream& input = Input(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    input.SetPosition(0);
    TSvZipItem item;
    TSvVirtualMemoryStream scratch;
    DeflateItemData(&BenchArchive(), &item, &scratch, &input);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kDataSize));
}

void StoreFallback(benchmark::State& state) {
  TMemoryStream& input = Input(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    input.SetPosition(0);
    TSvZipItem item;
    TNullStream sink;
    TSvDfEncryptStream encrypter(&sink, 0, BenchArchive().Password());
    StoreItemData(&BenchArchive(), &item, &encrypter, &input);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kDataSize));
}

}  // namespace

// Arg 0: generated text; arg 1: incompressible bytes.
BENCHMARK(BareDeflate)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(ItemPath)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(TrialIntoScratch)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(StoreFallback)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);
