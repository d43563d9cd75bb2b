// Helpers shared by the ZIP layer's tests: a private temporary folder per test, byte access to
// memory streams, and running an independent tool (Python, unzip) as an oracle.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/Stream.h"
#include "platform/Text.h"
#include "support/TempFolder.h"
#include "support/TestData.h"
#include "support/Tools.h"

namespace zip_test {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir {
 public:
  const fs::path& Path() const { return FPath; }
  // The folder in engine form ("\" separators).
  std::u16string Engine() const { return FFolder.Engine(); }
  size_t EntryCount() const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(FPath), {}));
  }

 private:
  test_support::TempFolder FFolder{"sv_zip_test_"};
  fs::path FPath{FFolder.Host()};
};

inline std::vector<uint8_t> BytesOf(TMemoryStream& s) {
  return std::vector<uint8_t>(s.Memory(), s.Memory() + s.Size());
}

inline void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

using test_support::ReadFile;

inline uint16_t U16At(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}
inline uint32_t U32At(const std::vector<uint8_t>& b, size_t at) {
  return U16At(b, at) | (uint32_t{U16At(b, at + 2)} << 16);
}
inline uint64_t U64At(const std::vector<uint8_t>& b, size_t at) {
  return U32At(b, at) | (uint64_t{U32At(b, at + 4)} << 32);
}

using test_support::HaveTool;
using test_support::RunCommand;

// Sets SORVANE_CODEPAGES for the lifetime of the object.
class TCodePageOverride {
 public:
  explicit TCodePageOverride(const char* pair) {
    if (const char* old = std::getenv("SORVANE_CODEPAGES")) FOld = old;
    ::setenv("SORVANE_CODEPAGES", pair, 1);
  }
  ~TCodePageOverride() {
    if (FOld)
      ::setenv("SORVANE_CODEPAGES", FOld->c_str(), 1);
    else
      ::unsetenv("SORVANE_CODEPAGES");
  }

 private:
  std::optional<std::string> FOld;
};

// Pseudo-random bytes that Deflate cannot shrink, reproducible from the seed.
inline std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  return test_support::RandomBytes<std::vector<uint8_t>>(n, seed);
}

// Text-like bytes that compress well.
inline std::vector<uint8_t> TextBytes(size_t n, uint32_t seed = 1) {
  static const char* const words[] = {"archive ", "deflate ", "stream ", "header ", "zip ",
                                      "item ",    "page ",    "swap\n",  "cipher ", "name "};
  std::mt19937 g(seed);
  std::vector<uint8_t> v;
  v.reserve(n + 16);
  while (v.size() < n) {
    const char* w = words[g() % 10];
    v.insert(v.end(), w, w + std::char_traits<char>::length(w));
  }
  v.resize(n);
  return v;
}

// A seekable source of `size` bytes repeating one random block of `blockSize` bytes; nothing
// beyond the block is held in memory, so it can stand for items of several GiB.
class TRepeatingSource : public TStream {
 public:
  TRepeatingSource(int64_t size, size_t blockSize)
      : FSize(size), FBlock(RandomBytes(blockSize, 1)) {}
  int64_t Read(void* buffer, int64_t count) override {
    count = std::min(count, FSize - FPos);
    if (count <= 0) return 0;
    const auto block = static_cast<int64_t>(FBlock.size());
    auto* p = static_cast<uint8_t*>(buffer);
    for (int64_t i = 0; i < count;) {
      const int64_t at = (FPos + i) % block;
      const int64_t n = std::min(count - i, block - at);
      std::memcpy(p + i, FBlock.data() + at, static_cast<size_t>(n));
      i += n;
    }
    FPos += count;
    return count;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    const int64_t p = origin == TSeekOrigin::Beginning ? offset
                      : origin == TSeekOrigin::Current ? FPos + offset
                                                       : FSize + offset;
    if (p < 0) return -1;
    FPos = p;
    return p;
  }
  int64_t Size() override { return FSize; }

 private:
  int64_t FSize;
  int64_t FPos = 0;
  std::vector<uint8_t> FBlock;
};

// A memory figure of this process from /proc/self/status ("VmRSS:", "VmHWM:"), in KiB; -1 when
// it is not there.
inline int64_t ProcStatusKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::stoll(line.substr(std::strlen(field)));
  return -1;
}

}  // namespace zip_test
