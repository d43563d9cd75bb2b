// WinZip AES encryption of ZIP entries, AE-2 with AES-256 as 7-Zip writes it: the 0x9901
// sub-field, the keys, the encrypting stream, and the reading side for checks and listings.
//
// An entry of method 99 carries the 0x9901 sub-field in both headers, naming the real method
// (0 or 8); flag bit 0 is set, version needed is 51, and AE-2 stores 0 as its CRC (the code
// below protects the data instead). Its data is:
//   salt (16 bytes for AES-256, from the secure random source) | password verifier (2 bytes) |
//   the compressed data, encrypted | authentication code (10 bytes)
// PBKDF2-HMAC-SHA1 with 1000 rounds derives 2 * key size + 2 bytes from the password and the
// salt: the AES key, the HMAC key, then the verifier. The data is encrypted with AES in
// WinZip's counter mode: block n (from 0) of the data is XOR-ed with the encryption of a
// 16-byte counter block holding n + 1 as a little-endian number. The code is the first 10
// bytes of HMAC-SHA1 over the encrypted data. Counter mode lets any piece of the data be
// decrypted without the bytes before it, so a check can decrypt pieces of one entry on several
// threads; only the code has to see the encrypted data in order.
//
// Passwords are byte strings here. WinZip and 7-Zip derive AES keys from the password's UTF-8
// form (not from a code page, as the traditional cipher does): callers pass the UTF-8 bytes.
//
// The primitives (PBKDF2, AES, HMAC) are the host library's (platform/Crypto.h); its failures
// arrive as ECryptoError.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Crypto.h"
#include "platform/Stream.h"
#include "zip/SvDfCryS.h"
#include "zip/SvZipFmt.h"
#include "zip/SvZipTyp.h"

class TSvZipItem;

// ---- The 0x9901 sub-field ---------------------------------------------------------------------

struct TSvZipAesField {
  uint16_t Version = kWinZipAesVersionAe2;
  uint16_t Vendor = kWinZipAesVendor;
  uint8_t Strength = kWinZipAesStrength256;
  uint16_t Method = kMethodStored;  // the real compression method
};

// Key and salt sizes of a strength (1, 2, 3: AES-128, -192, -256).
constexpr size_t WinZipAesKeySize(uint8_t strength) { return 8 + 8 * size_t{strength}; }
constexpr size_t WinZipAesSaltSize(uint8_t strength) { return WinZipAesKeySize(strength) / 2; }
// What the encryption adds to an entry's compressed data: salt, verifier and code.
constexpr int64_t WinZipAesOverhead(uint8_t strength) {
  return static_cast<int64_t>(WinZipAesSaltSize(strength)) + kWinZipAesVerifierSize +
         kWinZipAesCodeSize;
}
inline constexpr size_t kSvZipAesSaltSize = WinZipAesSaltSize(kWinZipAesStrength256);  // 16
// Salt and verifier in front of the encrypted data of an AES-256 entry.
inline constexpr size_t kSvZipAesHeaderSize = kSvZipAesSaltSize + kWinZipAesVerifierSize;
inline constexpr int64_t kSvZipAesOverhead = WinZipAesOverhead(kWinZipAesStrength256);  // 28

// The sub-field's 7 data bytes, in on-disk order.
std::array<uint8_t, kWinZipAesFieldSize> WinZipAesFieldBytes(const TSvZipAesField& field);
// Puts the sub-field of an AE-2, AES-256 entry whose data is compressed with `realMethod`.
void PutWinZipAesField(TSvExtraField& extra, uint16_t realMethod);
// Reads the sub-field. False, with `field` unchanged, when there is none or it is not one that
// can be read: data size other than 7, vendor other than "AE", version other than 1 or 2,
// strength other than 1, 2 or 3.
bool ReadWinZipAesField(const TSvExtraField& extra, TSvZipAesField& field);

// Marks a new item as an AE-2, AES-256 entry whose data is compressed with `realMethod`: the
// sub-field in the central extra field (the local header repeats it), method 99, flag bit 0,
// CRC 0, version needed 51 (made by follows). The size fields are the caller's: they count
// salt, verifier and code (kSvZipAesOverhead) besides the compressed data.
void StampWinZipAesItem(TSvZipItem& item, uint16_t realMethod);

// ---- Keys -------------------------------------------------------------------------------------

// The keys of one entry, derived from the password and the entry's salt; wiped when destroyed.
class TSvZipAesKeys {
 public:
  // `salt`: WinZipAesSaltSize(strength) bytes. `aPassword`: the password's UTF-8 bytes.
  TSvZipAesKeys(const std::string& aPassword, const uint8_t* salt,
                uint8_t strength = kWinZipAesStrength256);
  TSvZipAesKeys(const TSvZipAesKeys& other) = default;
  TSvZipAesKeys& operator=(const TSvZipAesKeys& other) = default;
  ~TSvZipAesKeys();

  uint8_t Strength() const { return FStrength; }
  size_t KeySize() const { return WinZipAesKeySize(FStrength); }
  const uint8_t* EncryptionKey() const { return FMaterial.data(); }
  const uint8_t* MacKey() const { return FMaterial.data() + KeySize(); }
  std::array<uint8_t, kWinZipAesVerifierSize> Verifier() const;

 private:
  static constexpr size_t kMaxMaterial =
      2 * WinZipAesKeySize(kWinZipAesStrength256) + kWinZipAesVerifierSize;
  std::array<uint8_t, kMaxMaterial> FMaterial{};
  uint8_t FStrength;
};

// ---- Counter mode -----------------------------------------------------------------------------

// AES in WinZip's counter mode under one entry's keys. XOR-ing the keystream encrypts and
// decrypts alike. One object serves one thread at a time.
class TSvZipAesCtr {
 public:
  explicit TSvZipAesCtr(const TSvZipAesKeys& keys);
  ~TSvZipAesCtr();
  TSvZipAesCtr(const TSvZipAesCtr&) = delete;
  TSvZipAesCtr& operator=(const TSvZipAesCtr&) = delete;

  // XORs the keystream at data offsets `offset` .. `offset + count - 1` (offset 0: the first
  // byte after the verifier) from `in` into `out` (the same buffer or disjoint ones).
  void Apply(int64_t offset, const uint8_t* in, uint8_t* out, size_t count);
  void Apply(int64_t offset, uint8_t* data, size_t count) { Apply(offset, data, data, count); }

 private:
  TAesEncryptor FAes;
  std::vector<uint8_t> FKeystream;  // counter blocks, encrypted in place
};

// ---- Writing ----------------------------------------------------------------------------------

// A write-only stream over a sink (not owned; it stays open): draws a salt, derives the keys,
// writes salt and verifier on construction, encrypts every write into the sink and computes
// the code over what it wrote; Finish writes the code. Position and size are the sink's.
class TSvZipAesEncryptStream : public TStream {
 public:
  // `aPassword`: the password's UTF-8 bytes, not empty. `random`: empty for the secure source.
  TSvZipAesEncryptStream(TStream* aStream, const std::string& aPassword,
                         TSvRandomSource random = {});
  ~TSvZipAesEncryptStream() override;

  // Write-only: reading is a programming error (EAssertionFailed).
  int64_t Read(void* buffer, int64_t count) override;
  // Encrypts and writes all `count` bytes, or raises the sink's write error (the keystream and
  // the code have moved on; the entry cannot be completed).
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return FStream->Size(); }

  // Writes the authentication code after the data. Once; writes after it are programming
  // errors (EAssertionFailed). An entry without its code is incomplete: readers refuse it.
  void Finish();
  bool Finished() const { return FFinished; }
  // Data bytes encrypted so far (salt, verifier and code not counted).
  int64_t DataBytes() const { return FWritten; }
  // The entry's keys and salt, for a check that takes them from the writer instead of deriving
  // the keys again from the password.
  const TSvZipAesKeys& Keys() const { return FKeys; }
  const std::array<uint8_t, kSvZipAesSaltSize>& Salt() const { return FSalt; }

 private:
  static TSvZipAesKeys DrawKeys(const std::string& aPassword, TSvRandomSource& random,
                                std::array<uint8_t, kSvZipAesSaltSize>& salt);

  TStream* FStream;
  std::array<uint8_t, kSvZipAesSaltSize> FSalt{};
  TSvZipAesKeys FKeys;
  TSvZipAesCtr FCtr;
  THmacSha1 FMac;
  std::vector<uint8_t> FBuffer;
  int64_t FWritten = 0;
  bool FFinished = false;
};

// What the writer of an AES-256 entry knows of its encryption, for the check of the written
// entry: the keys it derived and the salt it derived them from (which the check compares with
// the stored one, so that no damaged salt goes out: a reader would derive other keys from it).
struct TSvZipAesWritten {
  TSvZipAesKeys Keys;
  std::array<uint8_t, kSvZipAesSaltSize> Salt;
};

// ---- Reading ----------------------------------------------------------------------------------

// What a reader needs to decrypt one entry: the keys from the password and the entry's salt,
// the verifier's verdict, and decryption of any piece of the encrypted data.
class TSvZipAesDecryptor {
 public:
  // `header`: the first WinZipAesSaltSize(strength) + 2 bytes of the entry's data (salt and
  // verifier). `aPassword`: the password's UTF-8 bytes.
  TSvZipAesDecryptor(const std::string& aPassword, const uint8_t* header,
                     uint8_t strength = kWinZipAesStrength256);
  // Keys already derived (the writer's), and the stored verifier (2 bytes).
  TSvZipAesDecryptor(const TSvZipAesKeys& keys, const uint8_t* verifier);

  // Whether the stored verifier is the password's. A wrong password fails it but for one
  // chance in 65536; only the code proves the password and the data.
  bool PasswordMatches() const { return FPasswordMatches; }
  // Decrypts in place `count` bytes that lie at `offset` in the encrypted data (offset 0: the
  // first byte after the verifier). Safe on several threads at once: each call has its own
  // cipher (one key expansion per call, so give it pieces of some KiB at least).
  void Decrypt(int64_t offset, uint8_t* data, size_t count) const;
  const TSvZipAesKeys& Keys() const { return FKeys; }

 private:
  TSvZipAesKeys FKeys;
  bool FPasswordMatches;
};

// The code over an entry's encrypted data, fed in order (on one thread at a time).
class TSvZipAesAuthenticator {
 public:
  explicit TSvZipAesAuthenticator(const TSvZipAesKeys& keys);

  void Update(const void* ciphertext, size_t count);
  // Whether the stored code (kWinZipAesCodeSize bytes) is the one over everything fed. Once.
  bool Matches(const uint8_t* storedCode);

 private:
  THmacSha1 FMac;
};
