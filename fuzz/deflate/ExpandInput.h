// The fuzz targets' way to reach inputs larger than the fuzzer's own: the input bytes read as a
// small program that builds runs, copies from far back, noise and plain bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fuzz_input {

// Reads the input as a small program: 0 repeats a byte, 1 copies from up to 40000 bytes back
// (overlapping allowed), 2 adds noise, 3 adds input bytes as they are. Stops at aMax bytes.
inline std::vector<uint8_t> Expand(const uint8_t* aData, size_t aSize, size_t aMax) {
  std::vector<uint8_t> out;
  size_t i = 0;
  auto next = [&]() -> uint8_t { return i < aSize ? aData[i++] : 0; };
  while (i < aSize && out.size() < aMax) {
    const uint8_t op = next();
    const size_t arg = static_cast<size_t>(op >> 2);
    switch (op & 3) {
      case 0: out.insert(out.end(), (arg + 1) * 37, next()); break;
      case 1: {
        const size_t len = size_t{next()} * 16 + arg + 3;
        const size_t lo = next();
        const size_t dist = 1 + ((size_t{next()} << 8 | lo) + arg * 700) % 40000;
        if (dist > out.size()) break;
        for (size_t k = 0; k < len; ++k) out.push_back(out[out.size() - dist]);
        break;
      }
      case 2: {
        uint32_t x = 0x9E3779B9u * (next() + 1u);
        for (size_t k = 0; k < (arg + 1) * 512; ++k) {
          x ^= x << 13, x ^= x >> 17, x ^= x << 5;
          out.push_back(static_cast<uint8_t>(x));
        }
        break;
      }
      default:
        for (size_t k = 0; k <= arg && i < aSize; ++k) out.push_back(next());
        break;
    }
  }
  if (out.size() > aMax) out.resize(aMax);
  return out;
}

}  // namespace fuzz_input
