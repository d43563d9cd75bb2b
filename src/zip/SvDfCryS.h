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
#include <vector>

#include "platform/Stream.h"

using TSvZipEncryptHeader = std::array<uint8_t, 12>;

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

 private:
  uint32_t FState[3] = {0, 0, 0};
};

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

 private:
  std::vector<uint8_t> FBuffer;
  std::unique_ptr<TSvZipEncryptEngine> FEngine;
  TStream* FStream;
};
