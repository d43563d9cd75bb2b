// The host's cryptography library behind one small interface: PBKDF2-HMAC-SHA1, AES block
// encryption (for counter modes) and incremental HMAC-SHA1, plus a wipe of key material that
// the compiler may not drop. POSIX hosts use OpenSSL's libcrypto, Windows uses CNG (bcrypt).
// Nothing here is computed by code of ours: every primitive is the library's.
//
// Every failure of the library, and every size the library cannot take, raises ECryptoError
// (Exceptions.h) naming the call. Objects free their library handles in their destructors and
// wipe the key material they hold; one object is used by one thread at a time, but any number
// of objects may be used on different threads at once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

inline constexpr size_t kAesBlockSize = 16;
inline constexpr size_t kSha1DigestSize = 20;

using TSha1Digest = std::array<uint8_t, kSha1DigestSize>;

// Overwrites `count` bytes at `data` with zeros in a way the optimiser keeps (OPENSSL_cleanse,
// SecureZeroMemory): for keys, derived material and keystream before their memory is freed.
void SecureWipe(void* data, size_t count) noexcept;

// PBKDF2 (RFC 8018) with HMAC-SHA1 as its pseudo-random function: fills `out` with `outSize`
// bytes derived from the password's bytes and the salt in `iterations` rounds (at least 1).
// The bytes are taken as they are; the caller decides the password's encoding.
void Pbkdf2HmacSha1(const void* password, size_t passwordSize, const void* salt, size_t saltSize,
                    uint32_t iterations, void* out, size_t outSize);

// AES (FIPS 197) encryption of independent 16-byte blocks under one key of 16, 24 or 32 bytes
// (AES-128, -192, -256): the ECB form, which is what a counter mode needs: it encrypts counter
// blocks and XORs the result into the data. Each call is one call of the library, which
// pipelines the blocks (AES-NI and the like), so hand it many blocks at once.
class TAesEncryptor {
 public:
  // Expands the key; a size other than 16, 24 or 32 raises ECryptoError.
  TAesEncryptor(const void* key, size_t keySize);
  ~TAesEncryptor();
  TAesEncryptor(const TAesEncryptor&) = delete;
  TAesEncryptor& operator=(const TAesEncryptor&) = delete;

  // Encrypts `blockCount` blocks from `in` to `out`, which are the same buffer or disjoint.
  void EncryptBlocks(const uint8_t* in, uint8_t* out, size_t blockCount);

 private:
  // One call of the host's library: `length` bytes of whole blocks, at most what it takes.
  void EncryptRun(const uint8_t* in, uint8_t* out, size_t length);

  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};

// HMAC-SHA1 (RFC 2104) over data given piece by piece.
class THmacSha1 {
 public:
  explicit THmacSha1(const void* key, size_t keySize);
  ~THmacSha1();
  THmacSha1(const THmacSha1&) = delete;
  THmacSha1& operator=(const THmacSha1&) = delete;

  void Update(const void* data, size_t size);
  // The code over everything given so far. Once only: afterwards Update and Final are
  // programming errors (EAssertionFailed).
  TSha1Digest Final();

 private:
  // Calls of the host's library: `size` bytes (at least 1, at most what it takes), and the end.
  void UpdateRun(const uint8_t* data, size_t size);
  TSha1Digest FinalDigest();

  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
  bool FFinished = false;
};
