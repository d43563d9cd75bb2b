// The cryptography interface over OpenSSL 3's libcrypto (the calls of the library; what every
// host shares is in Crypto.cpp). The algorithms are fetched from the default provider once per
// process and shared (fetched objects are read-only and safe to use from every thread); each
// encryptor and each HMAC has a context of its own. The library's contexts wipe their key
// schedules when they are freed.
#include "platform/Crypto.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <climits>
#include <string>

#include "platform/CryptoCommon.h"

namespace {

// The library's reason for the failure at the front of its error queue; the queue is emptied
// so that a later failure does not report this one.
std::string LibraryReason() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "no reason given";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

[[noreturn]] void Fail(const char* call) { ThrowCallFailed(call, LibraryReason()); }

// The library takes sizes as int.
int IntSize(size_t size, const char* what) {
  CheckLibrarySize(size, static_cast<size_t>(INT_MAX), what);
  return static_cast<int>(size);
}

// The library reads a null pointer with size 0 as "no value" in places (an HMAC key); an empty
// value is passed as a real pointer instead.
const unsigned char kNothing[1] = {0};
const unsigned char* Bytes(const void* p, size_t size) {
  return size == 0 ? kNothing : static_cast<const unsigned char*>(p);
}

struct TAlgorithms {
  EVP_CIPHER* Aes[3] = {nullptr, nullptr, nullptr};  // 128, 192, 256
  EVP_MAC* Hmac = nullptr;

  TAlgorithms() {
    static const char* const names[3] = {"AES-128-ECB", "AES-192-ECB", "AES-256-ECB"};
    // A constructor that raises runs no destructor: what was fetched is released here.
    const char* failed = nullptr;
    for (int i = 0; i < 3 && !failed; ++i) {
      Aes[i] = EVP_CIPHER_fetch(nullptr, names[i], nullptr);
      if (!Aes[i]) failed = "EVP_CIPHER_fetch";
    }
    if (!failed) {
      Hmac = EVP_MAC_fetch(nullptr, OSSL_MAC_NAME_HMAC, nullptr);
      if (!Hmac) failed = "EVP_MAC_fetch";
    }
    if (failed) {
      Release();
      Fail(failed);
    }
  }
  ~TAlgorithms() { Release(); }
  void Release() {
    for (EVP_CIPHER*& c : Aes) {
      EVP_CIPHER_free(c);
      c = nullptr;
    }
    EVP_MAC_free(Hmac);
    Hmac = nullptr;
  }
};

// Fetched on first use. A failed fetch raises, and the next use tries again.
const TAlgorithms& Algorithms() {
  static const TAlgorithms algorithms;
  return algorithms;
}

}  // namespace

void SecureWipe(void* data, size_t count) noexcept {
  if (count > 0) OPENSSL_cleanse(data, count);
}

void Pbkdf2HmacSha1(const void* password, size_t passwordSize, const void* salt, size_t saltSize,
                    uint32_t iterations, void* out, size_t outSize) {
  if (iterations == 0 || iterations > static_cast<uint32_t>(INT_MAX))
    ThrowCryptoError("PBKDF2 needs 1 to 2147483647 iterations");
  const int passwordLength = IntSize(passwordSize, "the password");
  const int saltLength = IntSize(saltSize, "the salt");
  const int outLength = IntSize(outSize, "the derived key");
  if (PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(Bytes(password, passwordSize)),
                        passwordLength, Bytes(salt, saltSize), saltLength,
                        static_cast<int>(iterations), EVP_sha1(), outLength,
                        static_cast<unsigned char*>(out)) != 1)
    Fail("PKCS5_PBKDF2_HMAC");
}

// ---- AES --------------------------------------------------------------------------------------

struct TAesEncryptor::TImpl {
  EVP_CIPHER_CTX* Context = nullptr;
  ~TImpl() { EVP_CIPHER_CTX_free(Context); }  // cleanses the key schedule
};

TAesEncryptor::TAesEncryptor(const void* key, size_t keySize) {
  CheckAesKeySize(keySize);
  const EVP_CIPHER* cipher = Algorithms().Aes[(keySize - 16) / 8];
  FImpl = std::make_unique<TImpl>();
  FImpl->Context = EVP_CIPHER_CTX_new();
  if (!FImpl->Context) Fail("EVP_CIPHER_CTX_new");
  if (EVP_EncryptInit_ex2(FImpl->Context, cipher, static_cast<const unsigned char*>(key), nullptr,
                          nullptr) != 1)
    Fail("EVP_EncryptInit_ex2");
  if (EVP_CIPHER_CTX_set_padding(FImpl->Context, 0) != 1) Fail("EVP_CIPHER_CTX_set_padding");
}

TAesEncryptor::~TAesEncryptor() = default;

void TAesEncryptor::EncryptRun(const uint8_t* in, uint8_t* out, size_t length) {
  const int size = static_cast<int>(length);
  int written = 0;
  if (EVP_EncryptUpdate(FImpl->Context, out, &written, in, size) != 1) Fail("EVP_EncryptUpdate");
  if (written != size) ThrowCryptoError("EVP_EncryptUpdate kept blocks back");
}

// ---- HMAC-SHA1 --------------------------------------------------------------------------------

struct THmacSha1::TImpl {
  EVP_MAC_CTX* Context = nullptr;
  ~TImpl() { EVP_MAC_CTX_free(Context); }  // the HMAC context cleanses its key
};

THmacSha1::THmacSha1(const void* key, size_t keySize) : FImpl(std::make_unique<TImpl>()) {
  FImpl->Context = EVP_MAC_CTX_new(Algorithms().Hmac);
  if (!FImpl->Context) Fail("EVP_MAC_CTX_new");
  char digest[] = "SHA1";
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                               OSSL_PARAM_construct_end()};
  if (EVP_MAC_init(FImpl->Context, Bytes(key, keySize), keySize, params) != 1) Fail("EVP_MAC_init");
}

THmacSha1::~THmacSha1() = default;

void THmacSha1::UpdateRun(const uint8_t* data, size_t size) {
  if (EVP_MAC_update(FImpl->Context, data, size) != 1) Fail("EVP_MAC_update");
}

TSha1Digest THmacSha1::FinalDigest() {
  TSha1Digest digest{};
  size_t length = 0;
  if (EVP_MAC_final(FImpl->Context, digest.data(), &length, digest.size()) != 1)
    Fail("EVP_MAC_final");
  if (length != digest.size()) ThrowCryptoError("EVP_MAC_final gave a code of the wrong length");
  return digest;
}
