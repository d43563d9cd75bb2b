// Throughput of WinZip AES per thread against the traditional cipher: the encrypting streams
// side by side over the same data into a sink that keeps nothing, the two halves of AES
// (counter mode, HMAC-SHA1) apart, the check's side (decrypting pieces and authenticating),
// and the key derivation that every AES entry pays once (PBKDF2, 1000 rounds).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "platform/Crypto.h"
#include "zip/SvDfCryS.h"
#include "zip/SvZipAes.h"

namespace {

// Takes every write and keeps nothing.
class TNullSink : public TStream {
 public:
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void*, int64_t count) override {
    FSize += count;
    return count;
  }
  int64_t Seek(int64_t, TSeekOrigin) override { return FSize; }

 private:
  int64_t FSize = 0;
};

std::vector<uint8_t> Data(size_t size) {
  std::vector<uint8_t> data(size);
  uint32_t x = 12345;
  for (uint8_t& b : data) b = static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 24);
  return data;
}

const std::vector<uint8_t> kSalt(kSvZipAesSaltSize, 7);

// One stream, fed writes of range(0) bytes.
void AesEncryptStream(benchmark::State& state) {
  const std::vector<uint8_t> data = Data(static_cast<size_t>(state.range(0)));
  TNullSink sink;
  TSvZipAesEncryptStream enc(&sink, "benchmark");
  for (auto _ : state) enc.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void TraditionalEncryptStream(benchmark::State& state) {
  const std::vector<uint8_t> data = Data(static_cast<size_t>(state.range(0)));
  TNullSink sink;
  TSvDfEncryptStream enc(&sink, 0x12345678, "benchmark");
  for (auto _ : state) enc.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void AesCounterModeOnly(benchmark::State& state) {
  std::vector<uint8_t> data = Data(static_cast<size_t>(state.range(0)));
  const TSvZipAesKeys keys("benchmark", kSalt.data());
  TSvZipAesCtr ctr(keys);
  int64_t offset = 0;
  for (auto _ : state) {
    ctr.Apply(offset, data.data(), data.size());
    offset += state.range(0);
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The library's AES alone on counter blocks of the size the counter mode hands it (16 KiB).
void AesBlocksOnly(benchmark::State& state) {
  std::vector<uint8_t> blocks = Data(16 << 10);
  const TSvZipAesKeys keys("benchmark", kSalt.data());
  TAesEncryptor aes256(keys.EncryptionKey(), keys.KeySize());
  for (auto _ : state) {
    aes256.EncryptBlocks(blocks.data(), blocks.data(), blocks.size() / kAesBlockSize);
    benchmark::DoNotOptimize(blocks.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(blocks.size()));
}

void HmacSha1Only(benchmark::State& state) {
  const std::vector<uint8_t> data = Data(static_cast<size_t>(state.range(0)));
  THmacSha1 mac("0123456789abcdef0123456789abcdef", 32);
  for (auto _ : state) mac.Update(data.data(), data.size());
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The check's work on one piece of range(0) bytes: decrypt it (one key expansion per call, as
// the decryptor does it for each piece) and feed it to the code.
void AesCheckPiece(benchmark::State& state) {
  std::vector<uint8_t> data = Data(static_cast<size_t>(state.range(0)));
  const TSvZipAesKeys keys("benchmark", kSalt.data());
  const TSvZipAesDecryptor decryptor(keys, keys.Verifier().data());
  TSvZipAesAuthenticator mac(keys);
  for (auto _ : state) {
    mac.Update(data.data(), data.size());
    decryptor.Decrypt(0, data.data(), data.size());
    benchmark::DoNotOptimize(data.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// What one entry costs before its first byte: the keys (PBKDF2-HMAC-SHA1, 1000 rounds).
void AesKeyDerivation(benchmark::State& state) {
  for (auto _ : state) {
    const TSvZipAesKeys keys("benchmark", kSalt.data());
    benchmark::DoNotOptimize(keys.EncryptionKey());
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(AesEncryptStream)->Arg(1 << 20)->Arg(64 << 10)->Arg(4 << 10);
BENCHMARK(TraditionalEncryptStream)->Arg(1 << 20)->Arg(64 << 10)->Arg(4 << 10);
BENCHMARK(AesCounterModeOnly)->Arg(1 << 20)->Arg(4 << 10);
BENCHMARK(AesBlocksOnly);
BENCHMARK(HmacSha1Only)->Arg(1 << 20)->Arg(4 << 10);
BENCHMARK(AesCheckPiece)->Arg(1 << 20)->Arg(64 << 10);
BENCHMARK(AesKeyDerivation);
