// Little-endian field writer and reader for the ZIP records: a record is built or taken apart
// field by field in on-disk order, never by poking bytes at offsets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Stream.h"

// The little-endian value at `p`, for probes and searches over raw buffers.
inline uint16_t LoadLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t LoadLe32(const uint8_t* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Appends fields to a byte buffer; WriteTo hands the whole record to a stream in one write.
class TSvLeWriter {
 public:
  explicit TSvLeWriter(size_t reserve = 64) { FData.reserve(reserve); }

  void U8(uint8_t v) { FData.push_back(v); }
  void U16(uint16_t v) { Put(v, 2); }
  void U32(uint32_t v) { Put(v, 4); }
  void U64(uint64_t v) { Put(v, 8); }
  void Bytes(const void* data, size_t count) {
    const auto* p = static_cast<const uint8_t*>(data);
    FData.insert(FData.end(), p, p + count);
  }
  void Bytes(const std::string& s) { Bytes(s.data(), s.size()); }
  void Bytes(const std::vector<uint8_t>& v) { Bytes(v.data(), v.size()); }

  const std::vector<uint8_t>& Data() const { return FData; }
  size_t Size() const { return FData.size(); }
  void WriteTo(TStream& stream) const {
    if (!FData.empty()) stream.WriteBuffer(FData.data(), static_cast<int64_t>(FData.size()));
  }

 private:
  void Put(uint64_t v, int width) {
    for (int i = 0; i < width; ++i) FData.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  std::vector<uint8_t> FData;
};

// Takes fields from a byte range in order. A field that is not wholly inside the range is not
// taken: the target keeps its value, the reader stays at the end of the range and returns
// false, so records read from a short source keep the fields that did not arrive.
class TSvLeReader {
 public:
  TSvLeReader(const uint8_t* data, size_t size) : FData(data), FSize(size) {}

  bool U8(uint8_t& v) { return Take(v, 1); }
  bool U16(uint16_t& v) { return Take(v, 2); }
  bool U32(uint32_t& v) { return Take(v, 4); }
  bool U64(uint64_t& v) { return Take(v, 8); }
  bool Skip(size_t count) {
    if (Remaining() < count) return Exhaust();
    FPos += count;
    return true;
  }
  size_t Remaining() const { return FSize - FPos; }

 private:
  template <class T>
  bool Take(T& v, int width) {
    if (Remaining() < static_cast<size_t>(width)) return Exhaust();
    uint64_t x = 0;
    for (int i = 0; i < width; ++i) x |= uint64_t{FData[FPos + i]} << (8 * i);
    v = static_cast<T>(x);
    FPos += width;
    return true;
  }
  bool Exhaust() {
    FPos = FSize;
    return false;
  }
  const uint8_t* FData;
  size_t FSize;
  size_t FPos = 0;
};

// Reads up to `count` bytes, looping over short reads until the stream has no more; returns
// the number read. Never fails on a short source (the stream's own errors pass through).
inline size_t ReadUpTo(TStream& stream, void* buffer, size_t count) {
  auto* p = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  while (done < count) {
    const int64_t n = stream.Read(p + done, static_cast<int64_t>(count - done));
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return done;
}
