// Output sizes of the encoder on the files given: stored only (preset "0"), the default choice of
// block types ("n"), and dynamic blocks only ("n" with dfoDynamicOnly), with the cost of the
// last against storing. Sizes only, no timing: the figures are the same on every machine.
// Usage: sv_deflate_dynamic_only_sizes FILE...
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "deflate/SvDfBase.h"
#include "deflate/SvDfEnc.h"
#include "platform/Stream.h"

namespace {

// A destination that only counts.
class CountingSink : public TStream {
 public:
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void*, int64_t count) override {
    FCount += count;
    return count;
  }
  int64_t Seek(int64_t, TSeekOrigin) override { return FCount; }
  int64_t FCount = 0;
};

int64_t DeflatedSize(const std::vector<uint8_t>& aData, char aPreset, bool aDynamicOnly) {
  TMemoryStream src;
  src.WriteBuffer(aData.data(), static_cast<int64_t>(aData.size()));
  src.SetPosition(0);
  CountingSink dst;
  TSvDeflateHelper helper;
  helper.ApplyPreset(aPreset);
  helper.SetDynamicOnly(aDynamicOnly);
  Deflate(&src, &dst, &helper);
  return dst.FCount;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE...\n", argv[0]);
    return 2;
  }
  std::printf("%12s %12s %12s %12s %9s  %s\n", "input", "stored", "default", "dynamic-only",
              "vs stored", "file");
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "cannot read %s\n", argv[i]);
      return 1;
    }
    const std::vector<uint8_t> data{std::istreambuf_iterator<char>(in), {}};
    const int64_t stored = DeflatedSize(data, '0', false);
    const int64_t plain = DeflatedSize(data, 'n', false);
    const int64_t dynamic = DeflatedSize(data, 'n', true);
    std::printf(
        "%12zu %12lld %12lld %12lld %+8.3f%%  %s\n", data.size(), static_cast<long long>(stored),
        static_cast<long long>(plain), static_cast<long long>(dynamic),
        100.0 * static_cast<double>(dynamic - stored) / static_cast<double>(stored), argv[i]);
  }
  return 0;
}
