// The cryptography interface where it is the same over every host's library: the checks of what
// callers pass, long runs split into calls the library takes, and the HMAC's once-only end. The
// host files make the library's calls (posix/Crypto.cpp: OpenSSL, win32/Crypto.cpp: CNG).
#include "platform/Crypto.h"

#include <algorithm>

#include "platform/CryptoCommon.h"
#include "platform/Exceptions.h"

void ThrowCryptoError(const std::string& what) {
  throw ECryptoError("Cryptography library: " + what);
}

void ThrowCallFailed(const char* call, const std::string& reason) {
  ThrowCryptoError(std::string(call) + " failed (" + reason + ")");
}

void CheckLibrarySize(size_t size, size_t limit, const char* what) {
  if (size > limit) ThrowCryptoError(std::string(what) + " is longer than the library accepts");
}

void CheckAesKeySize(size_t keySize) {
  if (keySize != 16 && keySize != 24 && keySize != 32)
    ThrowCryptoError("an AES key has 16, 24 or 32 bytes");
}

// ---- AES --------------------------------------------------------------------------------------

void TAesEncryptor::EncryptBlocks(const uint8_t* in, uint8_t* out, size_t blockCount) {
  // Very long runs go in parts of a whole number of blocks.
  constexpr size_t kMaxBlocksPerCall = kLibraryRun / kAesBlockSize;
  while (blockCount > 0) {
    const size_t blocks = std::min(blockCount, kMaxBlocksPerCall);
    const size_t length = blocks * kAesBlockSize;
    EncryptRun(in, out, length);
    in += length;
    out += length;
    blockCount -= blocks;
  }
}

// ---- HMAC-SHA1 --------------------------------------------------------------------------------

void THmacSha1::Update(const void* data, size_t size) {
  SvAssert(!FFinished, "THmacSha1.Update: the code is already final");
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const size_t n = std::min(size, kLibraryRun);
    UpdateRun(p, n);
    p += n;
    size -= n;
  }
}

TSha1Digest THmacSha1::Final() {
  SvAssert(!FFinished, "THmacSha1.Final: the code is already final");
  FFinished = true;
  return FinalDigest();
}
