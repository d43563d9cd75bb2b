// The traditional PKWARE stream cipher of the ZIP format: TSvZipEncryptEngine holds the three
// keys, builds the 12-byte encryption header and encrypts bytes; TSvDfEncryptStream is a
// write-only stream that writes the header and then encrypts everything written through it
// into an underlying stream. Compression and storing never know about it (a layer over a sink).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/Stream.h"

using TSvZipEncryptHeader = std::array<uint8_t, 12>;

// The three keys at one point of an encrypted stream. The encrypting stream notes them at
// regular points of its data, so that a reader can decrypt the data from each such point on
// without the bytes before it, and several pieces at once.
struct TSvZipCipherKeys {
  uint32_t Key[3] = {0, 0, 0};
  friend bool operator==(const TSvZipCipherKeys&, const TSvZipCipherKeys&) = default;
};
// The encrypting stream notes the keys after every this many bytes of data (the header not
// counted). A check's batch of 2 MiB then holds runs for 64 SIMD lanes (see DecodeRuns); each
// point costs 12 bytes of keys, which an entry holds until it is checked: 0.04% of its data.
constexpr int64_t kSvZipCipherCheckpointBytes = 32 * 1024;

// Fills a buffer with random bytes. Empty means the operating system's secure source; tests
// inject a fixed sequence to get reproducible headers.
using TSvRandomSource = std::function<void(void* buffer, size_t count)>;

class TSvZipEncryptEngine {
 public:
  explicit TSvZipEncryptEngine(TSvRandomSource random = {});

  // Initialises the keys from the passphrase (its bytes, no terminator) and builds the header:
  // ten random bytes, then the two high bytes of `aCheckValue` (low byte first), all encrypted.
  // The keys then stand where the item data continues. An empty passphrase is refused.
  void CreateHeader(TSvZipEncryptHeader& aHeader, const std::string& aPassphrase,
                    uint32_t aCheckValue);
  // Encrypts one byte; only after CreateHeader.
  uint8_t Encode(uint8_t aCh);
  // Encrypts `aCount` bytes in place; only after CreateHeader.
  void EncodeBuffer(void* aBuffer, size_t aCount);
  // Encrypts `aCount` bytes from `aSource` into `aTarget` (the same buffer or disjoint ones).
  void EncodeBuffer(const void* aSource, void* aTarget, size_t aCount);
  bool Ready() const { return FReady; }
  // The keys where the next byte will be encrypted.
  TSvZipCipherKeys Keys() const { return {{FState[0], FState[1], FState[2]}}; }

 private:
  void InitializeKeys(const std::string& aPassphrase);
  uint8_t EncodeByte(uint8_t plain);

  bool FReady = false;
  uint32_t FState[3] = {0, 0, 0};
  TSvRandomSource FRandom;
};

// The reading side of the cipher, for checking what was written: takes the 12-byte header,
// tells whether its last byte matches the expected check byte, and decrypts what follows.
class TSvZipDecryptEngine {
 public:
  // Initialises the keys from the passphrase and decrypts the header; true when its last byte
  // equals `checkByte`.
  bool Start(const uint8_t (&header)[12], const std::string& aPassphrase, uint8_t checkByte);
  // Decrypts `aCount` bytes in place.
  void DecodeBuffer(void* aBuffer, size_t aCount);
  // The keys where the next byte will be decrypted.
  TSvZipCipherKeys Keys() const { return {{FState[0], FState[1], FState[2]}}; }

 private:
  uint32_t FState[3] = {0, 0, 0};
};

// One piece of encrypted data to decrypt in place, from the keys at its first byte; afterwards
// `Keys` holds the keys after its last byte.
struct TSvZipDecodeRun {
  TSvZipCipherKeys Keys;
  uint8_t* Data = nullptr;
  size_t Count = 0;
};
// Decrypts every run. Each run's bytes depend on each other serially, but runs do not depend on
// one another, so they are decrypted several at a time: on CPUs with AVX2 up to 64 side by side
// in SIMD lanes, elsewhere four interleaved, so that one run's chain of steps overlaps with the
// others' in the processor. Many runs of at least a few KiB go fastest.
void DecodeRuns(TSvZipDecodeRun* runs, size_t count);
// The same, four runs interleaved whatever the CPU (what DecodeRuns does without AVX2); for
// tests and benchmarks of the two paths.
void DecodeRunsPortable(TSvZipDecodeRun* runs, size_t count);

// Writes the encryption header on construction, then encrypts every write into `aStream`
// (not owned; it stays open). Position and size are those of the underlying stream.
class TSvDfEncryptStream : public TStream {
 public:
  TSvDfEncryptStream(TStream* aStream, uint32_t aCheckValue, const std::string& aPassphrase,
                     TSvRandomSource random = {});

  // Write-only: reading is a programming error (EAssertionFailed).
  int64_t Read(void* buffer, int64_t count) override;
  // Encrypts and writes all `count` bytes, or raises the underlying stream's write error: the
  // key state has moved on with every byte, so a partial write could never be completed.
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return FStream->Size(); }

  // Capacity of the scratch buffer: the largest write so far.
  size_t BufferSize() const { return FBuffer.size(); }
  // The keys where the next byte will be encrypted, and the data bytes encrypted so far (the
  // header not counted).
  TSvZipCipherKeys Keys() const { return FEngine->Keys(); }
  int64_t DataWritten() const { return FWritten; }
  // The keys after every kSvZipCipherCheckpointBytes bytes of data written so far, in order.
  const std::vector<TSvZipCipherKeys>& Checkpoints() const { return FCheckpoints; }
  // The same list, handed over; it starts again empty.
  std::vector<TSvZipCipherKeys> TakeCheckpoints() { return std::exchange(FCheckpoints, {}); }

 private:
  std::vector<uint8_t> FBuffer;
  std::vector<TSvZipCipherKeys> FCheckpoints;
  int64_t FWritten = 0;  // data bytes encrypted, the header not counted
  std::unique_ptr<TSvZipEncryptEngine> FEngine;
  TStream* FStream;
};
