// The traditional ZIP cipher and the encrypting stream.
//
// Each byte runs through three keys: key 0 is a CRC-32 register fed with the plaintext, key 1
// a linear congruential step over key 0's low byte, key 2 a CRC-32 register fed with key 1's
// high byte; the keystream byte comes from key 2. The chain is serial by nature, so the loop
// keeps the keys in registers and does nothing else.
#include "zip/SvDfCryS.h"

#include <cstring>

#include "platform/Crc32.h"
#include "platform/Exceptions.h"
#include "platform/Random.h"
#include "zip/SvZipFmt.h"

namespace {

constexpr uint32_t kKey0 = 0x12345678;
constexpr uint32_t kKey1 = 0x23456789;
constexpr uint32_t kKey2 = 0x34567890;
constexpr uint32_t kKey1Multiplier = 134775813;  // 0x08088405
constexpr int kRandomHeaderBytes = 10;

inline void UpdateKeys(uint32_t& k0, uint32_t& k1, uint32_t& k2, const uint32_t* table,
                       uint8_t plain) {
  k0 = table[(k0 ^ plain) & 0xFF] ^ (k0 >> 8);
  k1 = (k1 + (k0 & 0xFF)) * kKey1Multiplier + 1;
  k2 = table[(k2 ^ (k1 >> 24)) & 0xFF] ^ (k2 >> 8);
}

inline uint8_t KeystreamByte(uint32_t k2) {
  const uint32_t t = (k2 & 0xFFFF) | 2;
  return static_cast<uint8_t>((t * (t ^ 1)) >> 8);
}

}  // namespace

// ---- TSvZipEncryptEngine ----------------------------------------------------------------------

TSvZipEncryptEngine::TSvZipEncryptEngine(TSvRandomSource random) : FRandom(std::move(random)) {
  if (!FRandom) FRandom = SecureRandomBytes;
}

void TSvZipEncryptEngine::InitializeKeys(const std::string& aPassphrase) {
  FState[0] = kKey0;
  FState[1] = kKey1;
  FState[2] = kKey2;
  const uint32_t* table = Crc32Table();
  for (char c : aPassphrase)
    UpdateKeys(FState[0], FState[1], FState[2], table, static_cast<uint8_t>(c));
}

uint8_t TSvZipEncryptEngine::EncodeByte(uint8_t plain) {
  const uint8_t cipher = plain ^ KeystreamByte(FState[2]);
  UpdateKeys(FState[0], FState[1], FState[2], Crc32Table(), plain);
  return cipher;
}

void TSvZipEncryptEngine::CreateHeader(TSvZipEncryptHeader& aHeader, const std::string& aPassphrase,
                                       uint32_t aCheckValue) {
  SvAssert(!aPassphrase.empty(), "TSvZipEncryptEngine.CreateHeader: need a passphrase");
  uint8_t random[kRandomHeaderBytes];
  FRandom(random, sizeof random);
  TSvZipEncryptHeader header{};
  InitializeKeys(aPassphrase);
  for (int i = 0; i < kRandomHeaderBytes; ++i) header[i] = EncodeByte(random[i]);
  // The random bytes are encrypted a second time with fresh keys; the data continues from
  // the state this leaves.
  InitializeKeys(aPassphrase);
  for (int i = 0; i < kRandomHeaderBytes; ++i) header[i] = EncodeByte(header[i]);
  header[10] = EncodeByte(static_cast<uint8_t>(aCheckValue >> 16));
  header[11] = EncodeByte(static_cast<uint8_t>(aCheckValue >> 24));
  std::memset(random, 0, sizeof random);
  FReady = true;
  aHeader = header;
}

uint8_t TSvZipEncryptEngine::Encode(uint8_t aCh) {
  SvAssert(FReady, "TSvZipEncryptEngine.Encode: must call CreateHeader first");
  return EncodeByte(aCh);
}

void TSvZipEncryptEngine::EncodeBuffer(void* aBuffer, size_t aCount) {
  SvAssert(FReady, "TSvZipEncryptEngine.EncodeBuffer: must call CreateHeader first");
  const uint32_t* table = Crc32Table();
  uint32_t k0 = FState[0], k1 = FState[1], k2 = FState[2];
  auto* p = static_cast<uint8_t*>(aBuffer);
  for (size_t i = 0; i < aCount; ++i) {
    const uint8_t plain = p[i];
    p[i] = plain ^ KeystreamByte(k2);
    UpdateKeys(k0, k1, k2, table, plain);
  }
  FState[0] = k0;
  FState[1] = k1;
  FState[2] = k2;
}

// ---- TSvDfEncryptStream -----------------------------------------------------------------------

TSvDfEncryptStream::TSvDfEncryptStream(TStream* aStream, uint32_t aCheckValue,
                                       const std::string& aPassphrase, TSvRandomSource random)
    : FEngine(std::make_unique<TSvZipEncryptEngine>(std::move(random))), FStream(aStream) {
  TSvZipEncryptHeader header;
  FEngine->CreateHeader(header, aPassphrase, aCheckValue);
  FStream->WriteBuffer(header.data(), kEncryptionHeaderSize);
}

int64_t TSvDfEncryptStream::Read(void*, int64_t) {
  SvAssert(false, "TSvDfEncryptStream.Read: the stream is write-only");
  return 0;
}

int64_t TSvDfEncryptStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  if (static_cast<uint64_t>(count) > FBuffer.size()) {
    FBuffer.clear();
    FBuffer.shrink_to_fit();
    FBuffer.resize(static_cast<size_t>(count));
  }
  std::memcpy(FBuffer.data(), buffer, static_cast<size_t>(count));
  FEngine->EncodeBuffer(FBuffer.data(), static_cast<size_t>(count));
  FStream->WriteBuffer(FBuffer.data(), count);
  return count;
}

int64_t TSvDfEncryptStream::Seek(int64_t offset, TSeekOrigin origin) {
  return FStream->Seek(offset, origin);
}
