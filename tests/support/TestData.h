// Test data and file contents shared by the layers' tests: reproducible bytes Deflate cannot
// shrink, and a whole file read back through the standard library (not through the engine).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace test_support {

// `n` pseudo-random bytes from mt19937 seeded with `seed`, one output per byte, in a byte
// container (std::vector<uint8_t> or std::string): the same seed gives the same bytes in both.
template <class TBytes>
TBytes RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 g(seed);
  TBytes bytes(n, 0);
  for (auto& b : bytes) b = static_cast<typename TBytes::value_type>(g());
  return bytes;
}

// The whole file as text, or "" when it cannot be read.
inline std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The whole file as bytes, or none when it cannot be read.
inline std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

}  // namespace test_support
