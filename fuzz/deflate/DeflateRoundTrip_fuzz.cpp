// Fuzz target: compresses the input with every ZIP preset and block-type set, and with dynamic
// blocks only, and checks that zlib inflates each stream to the input, that every Huffman code is
// complete, that the checksum and sizes are right, and that with dynamic blocks only every block
// with input is one. Besides the raw input it also compresses a larger input the
// bytes describe (runs, copies from far back, noise), which reaches block and window edges that
// small inputs cannot.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "DeflateStreamCheck.h"
#include "ExpandInput.h"
#include "deflate/SvDfBase.h"
#include "deflate/SvDfEnc.h"
#include "platform/Stream.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr size_t kMaxExpanded = 100000;

void Check(bool aOk, const char* aWhat, const char* aSetting, size_t aSize) {
  if (aOk) return;
  std::fprintf(stderr, "deflate round trip failed: %s (setting %s, %zu input bytes)\n", aWhat,
               aSetting, aSize);
  std::abort();
}

struct Setting {
  const char* name;
  char preset;
  int32_t options;  // 0: as the preset leaves it
};
const Setting kSettings[] = {
    {"normal", 'n', 0},
    {"maximum", 'x', 0},
    {"fast", 'f', 0},
    {"superfast", 's', 0},
    {"stored", '0', 0},
    {"fixed", 'n', dfoStatic | dfoLazyMatching},
    {"dynamic", 'n', dfoDynamic | dfoLazyMatching},
    {"stored+dynamic", 'n', dfoStored | dfoDynamic},
    {"dynamic only", 'n', dfoBlockTypes | dfoLazyMatching | dfoDynamicOnly},
};
constexpr size_t kSettingCount = sizeof kSettings / sizeof kSettings[0];

// Round trips aInput with the settings from aFirst on, aCount of them.
void RoundTrip(const Bytes& aInput, size_t aFirst, size_t aCount) {
  const uint32_t crc =
      static_cast<uint32_t>(crc32(0, aInput.data(), static_cast<uInt>(aInput.size())));
  for (size_t k = 0; k < aCount; ++k) {
    const Setting& s = kSettings[(aFirst + k) % kSettingCount];
    TMemoryStream src;
    src.WriteBuffer(aInput.data(), static_cast<int64_t>(aInput.size()));
    src.SetPosition(0);
    TMemoryStream dst;
    TSvDeflateHelper h;
    h.ApplyPreset(s.preset);
    if (s.options) h.SetOptions(s.options);
    const uint32_t result = Deflate(&src, &dst, &h);
    Check(result == crc, "checksum", s.name, aInput.size());
    Check(h.NormalSize() == static_cast<int64_t>(aInput.size()), "NormalSize", s.name,
          aInput.size());
    Check(h.CompressedSize() == dst.Size(), "CompressedSize", s.name, aInput.size());

    const auto inflated =
        deflate_check::ZlibInflateRaw(dst.Memory(), static_cast<size_t>(dst.Size()));
    Check(inflated.has_value(), "zlib rejects the stream", s.name, aInput.size());
    Check(*inflated == aInput, "zlib inflates to other bytes", s.name, aInput.size());
    deflate_check::Walker walker;
    const deflate_check::WalkResult walk =
        walker.Walk(dst.Memory(), static_cast<size_t>(dst.Size()));
    if (!walk.ok) std::fprintf(stderr, "%s\n", walk.error.c_str());
    Check(walk.ok, "walker (incomplete code?)", s.name, aInput.size());
    Check(walk.output == aInput, "walker decodes other bytes", s.name, aInput.size());
    Check(walk.farMinMatches == 0, "3-byte match more than 4096 back", s.name, aInput.size());
    if (s.options & dfoDynamicOnly) {
      for (const deflate_check::BlockInfo& b : walk.blocks)
        Check(b.outSize == 0 || b.type == deflate_check::BlockType::Dynamic,
              "a block with input that is not dynamic", s.name, aInput.size());
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The input itself with every setting; the larger input it describes with one of them.
  RoundTrip(Bytes(data, data + size), 0, kSettingCount);
  RoundTrip(fuzz_input::Expand(data, size, kMaxExpanded), size > 0 ? data[size - 1] : 0, 1);
  return 0;
}
