// WinZip AES entries: the 0x9901 sub-field, key derivation, counter mode, the encrypting stream
// and the reading side.
#include "zip/SvZipAes.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/Exceptions.h"
#include "platform/Random.h"
#include "zip/SvLeBytes.h"
#include "zip/SvZipItem.h"

namespace {

// Keystream made per call of the library: 1024 counter blocks (16 KiB), enough to keep the
// library's pipelined AES busy and the call's own cost small, and small enough to stay in the
// first-level caches beside the data.
constexpr size_t kKeystreamBlocks = 1024;
// The encrypting stream works through its writes in pieces of this size: each piece is
// encrypted, fed to the code and written while it is still in the cache.
constexpr size_t kWritePiece = 64 * 1024;

bool ValidStrength(uint8_t strength) {
  return strength >= kWinZipAesStrength128 && strength <= kWinZipAesStrength256;
}

// out = in ^ keystream, a word at a time; `in` and `out` may be the same buffer.
void XorKeystream(const uint8_t* in, const uint8_t* keystream, uint8_t* out, size_t count) {
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    uint64_t a, b;
    std::memcpy(&a, in + i, 8);
    std::memcpy(&b, keystream + i, 8);
    a ^= b;
    std::memcpy(out + i, &a, 8);
  }
  for (; i < count; ++i) out[i] = static_cast<uint8_t>(in[i] ^ keystream[i]);
}

// WinZip's counter block of data block n: n + 1 as a little-endian number in the first 8
// bytes, zeros in the other 8.
void PutCounterBlock(uint8_t* block, uint64_t counter) {
  if constexpr (std::endian::native != std::endian::little) {
    uint64_t swapped = 0;
    for (int k = 0; k < 8; ++k) swapped |= ((counter >> (8 * k)) & 0xFF) << (56 - 8 * k);
    counter = swapped;
  }
  const uint64_t zero = 0;
  std::memcpy(block, &counter, 8);
  std::memcpy(block + 8, &zero, 8);
}

}  // namespace

// ---- The 0x9901 sub-field ---------------------------------------------------------------------

std::array<uint8_t, kWinZipAesFieldSize> WinZipAesFieldBytes(const TSvZipAesField& field) {
  TSvLeWriter w(kWinZipAesFieldSize);
  w.U16(field.Version);
  w.U16(field.Vendor);
  w.U8(field.Strength);
  w.U16(field.Method);
  std::array<uint8_t, kWinZipAesFieldSize> bytes{};
  SvAssert(w.Size() == bytes.size(), "WinZipAesFieldBytes: the sub-field has 7 bytes");
  std::copy(w.Data().begin(), w.Data().end(), bytes.begin());
  return bytes;
}

void PutWinZipAesField(TSvExtraField& extra, uint16_t realMethod) {
  TSvZipAesField field;
  field.Method = realMethod;
  const auto bytes = WinZipAesFieldBytes(field);
  extra.Put(kExtraWinZipAes, bytes.data(), kWinZipAesFieldSize);
}

bool ReadWinZipAesField(const TSvExtraField& extra, TSvZipAesField& field) {
  const uint8_t* data;
  uint16_t size;
  if (!extra.Get(kExtraWinZipAes, data, size) || size != kWinZipAesFieldSize) return false;
  TSvZipAesField read;
  TSvLeReader r(data, size);
  r.U16(read.Version);
  r.U16(read.Vendor);
  r.U8(read.Strength);
  r.U16(read.Method);
  if (read.Vendor != kWinZipAesVendor || !ValidStrength(read.Strength) ||
      (read.Version != kWinZipAesVersionAe1 && read.Version != kWinZipAesVersionAe2))
    return false;
  field = read;
  return true;
}

void StampWinZipAesItem(TSvZipItem& item, uint16_t realMethod) {
  // The sub-field goes in first: the method's setter works out the version needed from it.
  PutWinZipAesField(item.ExtraField(), realMethod);
  item.SetCRC32(0);
  item.SetGeneralPurposeBitFlag(item.GeneralPurposeBitFlag() | kFlagEncrypted);
  item.SetCompressionMethod(kMethodWinZipAes);
}

// ---- Keys -------------------------------------------------------------------------------------

TSvZipAesKeys::TSvZipAesKeys(const std::string& aPassword, const uint8_t* salt, uint8_t strength)
    : FStrength(strength) {
  SvAssert(ValidStrength(strength), "TSvZipAesKeys: the strength is 1, 2 or 3");
  Pbkdf2HmacSha1(aPassword.data(), aPassword.size(), salt, WinZipAesSaltSize(strength),
                 kWinZipAesIterations, FMaterial.data(), 2 * KeySize() + kWinZipAesVerifierSize);
}

TSvZipAesKeys::~TSvZipAesKeys() { SecureWipe(FMaterial.data(), FMaterial.size()); }

std::array<uint8_t, kWinZipAesVerifierSize> TSvZipAesKeys::Verifier() const {
  return {FMaterial[2 * KeySize()], FMaterial[2 * KeySize() + 1]};
}

// ---- Counter mode -----------------------------------------------------------------------------

TSvZipAesCtr::TSvZipAesCtr(const TSvZipAesKeys& keys)
    : FAes(keys.EncryptionKey(), keys.KeySize()) {}

TSvZipAesCtr::~TSvZipAesCtr() { SecureWipe(FKeystream.data(), FKeystream.size()); }

void TSvZipAesCtr::Apply(int64_t offset, const uint8_t* in, uint8_t* out, size_t count) {
  SvAssert(offset >= 0, "TSvZipAesCtr.Apply: the offset is not negative");
  if (count == 0) return;
  if (FKeystream.empty()) FKeystream.resize(kKeystreamBlocks * kAesBlockSize);
  uint64_t block = static_cast<uint64_t>(offset) / kAesBlockSize;
  size_t skip = static_cast<size_t>(static_cast<uint64_t>(offset) % kAesBlockSize);
  while (count > 0) {
    // Keystream bytes [skip, end) of the blocks from `block` on serve the next `n` data bytes.
    const size_t end = std::min(skip + count, FKeystream.size());
    const size_t blocks = (end + kAesBlockSize - 1) / kAesBlockSize;
    uint8_t* ks = FKeystream.data();
    for (size_t i = 0; i < blocks; ++i) PutCounterBlock(ks + kAesBlockSize * i, block + i + 1);
    FAes.EncryptBlocks(ks, ks, blocks);
    const size_t n = end - skip;
    XorKeystream(in, ks + skip, out, n);
    in += n;
    out += n;
    count -= n;
    block += blocks;
    skip = 0;
  }
}

// ---- Writing ----------------------------------------------------------------------------------

TSvZipAesKeys TSvZipAesEncryptStream::DrawKeys(const std::string& aPassword,
                                               TSvRandomSource& random,
                                               std::array<uint8_t, kSvZipAesSaltSize>& salt) {
  SvAssert(!aPassword.empty(), "TSvZipAesEncryptStream: need a password");
  if (random)
    random(salt.data(), salt.size());
  else
    SecureRandomBytes(salt.data(), salt.size());
  return TSvZipAesKeys(aPassword, salt.data(), kWinZipAesStrength256);
}

TSvZipAesEncryptStream::TSvZipAesEncryptStream(TStream* aStream, const std::string& aPassword,
                                               TSvRandomSource random)
    : FStream(aStream),
      FKeys(DrawKeys(aPassword, random, FSalt)),
      FCtr(FKeys),
      FMac(FKeys.MacKey(), FKeys.KeySize()) {
  const auto verifier = FKeys.Verifier();
  uint8_t header[kSvZipAesHeaderSize];
  std::memcpy(header, FSalt.data(), FSalt.size());
  std::memcpy(header + FSalt.size(), verifier.data(), verifier.size());
  FStream->WriteBuffer(header, sizeof header);
}

TSvZipAesEncryptStream::~TSvZipAesEncryptStream() {
  SecureWipe(FBuffer.data(), FBuffer.size());  // plaintext went through it
}

int64_t TSvZipAesEncryptStream::Read(void*, int64_t) {
  SvAssert(false, "TSvZipAesEncryptStream.Read: the stream is write-only");
  return 0;
}

int64_t TSvZipAesEncryptStream::Write(const void* buffer, int64_t count) {
  SvAssert(!FFinished, "TSvZipAesEncryptStream.Write: the entry is already finished");
  if (count <= 0) return 0;
  if (FBuffer.empty()) FBuffer.resize(kWritePiece);
  const auto* in = static_cast<const uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count) {
    const size_t n = static_cast<size_t>(std::min<int64_t>(count - done, kWritePiece));
    FCtr.Apply(FWritten, in + done, FBuffer.data(), n);
    FMac.Update(FBuffer.data(), n);
    FWritten += static_cast<int64_t>(n);
    FStream->WriteBuffer(FBuffer.data(), static_cast<int64_t>(n));
    done += static_cast<int64_t>(n);
  }
  return count;
}

int64_t TSvZipAesEncryptStream::Seek(int64_t offset, TSeekOrigin origin) {
  return FStream->Seek(offset, origin);
}

void TSvZipAesEncryptStream::Finish() {
  SvAssert(!FFinished, "TSvZipAesEncryptStream.Finish: the entry is already finished");
  FFinished = true;
  const TSha1Digest code = FMac.Final();
  FStream->WriteBuffer(code.data(), kWinZipAesCodeSize);
}

// ---- Reading ----------------------------------------------------------------------------------

TSvZipAesDecryptor::TSvZipAesDecryptor(const std::string& aPassword, const uint8_t* header,
                                       uint8_t strength)
    : FKeys(aPassword, header, strength) {
  const auto verifier = FKeys.Verifier();
  FPasswordMatches =
      std::equal(verifier.begin(), verifier.end(), header + WinZipAesSaltSize(strength));
}

TSvZipAesDecryptor::TSvZipAesDecryptor(const TSvZipAesKeys& keys, const uint8_t* verifier)
    : FKeys(keys) {
  const auto expected = FKeys.Verifier();
  FPasswordMatches = std::equal(expected.begin(), expected.end(), verifier);
}

void TSvZipAesDecryptor::Decrypt(int64_t offset, uint8_t* data, size_t count) const {
  if (count == 0) return;
  TSvZipAesCtr ctr(FKeys);
  ctr.Apply(offset, data, count);
}

TSvZipAesAuthenticator::TSvZipAesAuthenticator(const TSvZipAesKeys& keys)
    : FMac(keys.MacKey(), keys.KeySize()) {}

void TSvZipAesAuthenticator::Update(const void* ciphertext, size_t count) {
  FMac.Update(ciphertext, count);
}

bool TSvZipAesAuthenticator::Matches(const uint8_t* storedCode) {
  const TSha1Digest code = FMac.Final();
  // Every byte is compared, whatever the first difference: the time taken tells nothing.
  uint8_t difference = 0;
  for (int i = 0; i < kWinZipAesCodeSize; ++i) difference |= code[i] ^ storedCode[i];
  return difference == 0;
}
