// The cryptography interface over Windows' CNG (bcrypt): the calls of the library; what every
// host shares is in Crypto.cpp. The algorithm providers are opened once per process and shared (CNG allows one provider handle on every thread); each key and
// each hash has a handle of its own, whose object lives in memory of ours so that it is wiped
// when the handle is destroyed.
#include "platform/Crypto.h"

// clang-format off
#include "platform/win32/Win32.h"  // windows.h, which bcrypt.h needs first
#include <bcrypt.h>
// clang-format on

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/CryptoCommon.h"

namespace {

[[noreturn]] void Fail(const char* call, NTSTATUS status) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(status));
  ThrowCallFailed(call, std::string("status ") + code);
}

void Check(NTSTATUS status, const char* call) {
  if (!BCRYPT_SUCCESS(status)) Fail(call, status);
}

// CNG takes sizes as ULONG.
ULONG UlongSize(size_t size, const char* what) {
  CheckLibrarySize(size, ULONG_MAX, what);
  return static_cast<ULONG>(size);
}

// CNG takes input buffers through non-const pointers; it does not write them. An empty value
// is passed as a real pointer.
UCHAR kNothing[1] = {0};
PUCHAR Bytes(const void* p, size_t size) {
  return size == 0 ? kNothing : static_cast<PUCHAR>(const_cast<void*>(p));
}

// One opened provider and the size of the objects its keys or hashes need.
struct TProvider {
  BCRYPT_ALG_HANDLE Handle = nullptr;
  ULONG ObjectLength = 0;

  TProvider(const wchar_t* algorithm, ULONG flags) {
    Check(::BCryptOpenAlgorithmProvider(&Handle, algorithm, nullptr, flags),
          "BCryptOpenAlgorithmProvider");
    ULONG length = 0, got = 0;
    const NTSTATUS status = ::BCryptGetProperty(
        Handle, BCRYPT_OBJECT_LENGTH, reinterpret_cast<PUCHAR>(&length), sizeof length, &got, 0);
    if (!BCRYPT_SUCCESS(status)) {
      ::BCryptCloseAlgorithmProvider(Handle, 0);
      Fail("BCryptGetProperty(ObjectLength)", status);
    }
    ObjectLength = length;
  }
  ~TProvider() { ::BCryptCloseAlgorithmProvider(Handle, 0); }
  TProvider(const TProvider&) = delete;
  TProvider& operator=(const TProvider&) = delete;
};

// AES with the ECB chaining mode, which the keys generated from it inherit. (A failure here
// comes after the base is complete, whose destructor closes the provider.)
struct TAesProvider : TProvider {
  TAesProvider() : TProvider(BCRYPT_AES_ALGORITHM, 0) {
    Check(::BCryptSetProperty(Handle, BCRYPT_CHAINING_MODE,
                              reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_ECB)),
                              sizeof BCRYPT_CHAIN_MODE_ECB, 0),
          "BCryptSetProperty(ChainingModeECB)");
  }
};

// Opened on first use. A failure raises, and the next use tries again.
const TProvider& AesProvider() {
  static const TAesProvider provider;
  return provider;
}
// SHA-1 as HMAC: the pseudo-random function of PBKDF2 as well.
const TProvider& HmacSha1Provider() {
  static const TProvider provider(BCRYPT_SHA1_ALGORITHM, BCRYPT_ALG_HANDLE_HMAC_FLAG);
  return provider;
}

// The memory of a key or hash object, wiped before it is freed.
class TObjectMemory {
 public:
  explicit TObjectMemory(ULONG size) : FBytes(size) {}
  ~TObjectMemory() { SecureWipe(FBytes.data(), FBytes.size()); }
  TObjectMemory(const TObjectMemory&) = delete;
  TObjectMemory& operator=(const TObjectMemory&) = delete;
  PUCHAR Data() { return FBytes.data(); }
  ULONG Size() const { return static_cast<ULONG>(FBytes.size()); }

 private:
  std::vector<UCHAR> FBytes;
};

}  // namespace

void SecureWipe(void* data, size_t count) noexcept {
  if (count > 0) ::SecureZeroMemory(data, count);
}

void Pbkdf2HmacSha1(const void* password, size_t passwordSize, const void* salt, size_t saltSize,
                    uint32_t iterations, void* out, size_t outSize) {
  if (iterations == 0)
    ThrowCryptoError("PBKDF2 needs at least one iteration");
  const ULONG passwordLength = UlongSize(passwordSize, "the password");
  const ULONG saltLength = UlongSize(saltSize, "the salt");
  const ULONG outLength = UlongSize(outSize, "the derived key");
  Check(::BCryptDeriveKeyPBKDF2(HmacSha1Provider().Handle, Bytes(password, passwordSize),
                                passwordLength, Bytes(salt, saltSize), saltLength, iterations,
                                static_cast<PUCHAR>(out), outLength, 0),
        "BCryptDeriveKeyPBKDF2");
}

// ---- AES --------------------------------------------------------------------------------------

struct TAesEncryptor::TImpl {
  TObjectMemory Object{AesProvider().ObjectLength};
  BCRYPT_KEY_HANDLE Key = nullptr;
  ~TImpl() {
    if (Key) ::BCryptDestroyKey(Key);
  }
};

TAesEncryptor::TAesEncryptor(const void* key, size_t keySize) {
  CheckAesKeySize(keySize);
  FImpl = std::make_unique<TImpl>();
  Check(::BCryptGenerateSymmetricKey(AesProvider().Handle, &FImpl->Key, FImpl->Object.Data(),
                                     FImpl->Object.Size(), Bytes(key, keySize),
                                     static_cast<ULONG>(keySize), 0),
        "BCryptGenerateSymmetricKey");
}

TAesEncryptor::~TAesEncryptor() = default;

void TAesEncryptor::EncryptRun(const uint8_t* in, uint8_t* out, size_t length) {
  const ULONG size = static_cast<ULONG>(length);
  ULONG written = 0;
  Check(::BCryptEncrypt(FImpl->Key, const_cast<PUCHAR>(in), size, nullptr, nullptr, 0, out, size,
                        &written, 0),
        "BCryptEncrypt");
  if (written != size) ThrowCryptoError("BCryptEncrypt kept blocks back");
}

// ---- HMAC-SHA1 --------------------------------------------------------------------------------

struct THmacSha1::TImpl {
  TObjectMemory Object{HmacSha1Provider().ObjectLength};
  BCRYPT_HASH_HANDLE Hash = nullptr;
  ~TImpl() {
    if (Hash) ::BCryptDestroyHash(Hash);
  }
};

THmacSha1::THmacSha1(const void* key, size_t keySize) : FImpl(std::make_unique<TImpl>()) {
  Check(::BCryptCreateHash(HmacSha1Provider().Handle, &FImpl->Hash, FImpl->Object.Data(),
                           FImpl->Object.Size(), Bytes(key, keySize),
                           UlongSize(keySize, "the HMAC key"), 0),
        "BCryptCreateHash");
}

THmacSha1::~THmacSha1() = default;

void THmacSha1::UpdateRun(const uint8_t* data, size_t size) {
  Check(::BCryptHashData(FImpl->Hash, const_cast<PUCHAR>(data), static_cast<ULONG>(size), 0),
        "BCryptHashData");
}

TSha1Digest THmacSha1::FinalDigest() {
  TSha1Digest digest{};
  Check(::BCryptFinishHash(FImpl->Hash, digest.data(), static_cast<ULONG>(digest.size()), 0),
        "BCryptFinishHash");
  return digest;
}
