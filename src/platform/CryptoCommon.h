// What the cryptography interface of every host shares (Crypto.cpp): its error messages, the
// checks of sizes, and the length of one call of the library. Only src/platform includes this
// header.
#pragma once

#include <cstddef>
#include <string>

// The most one call of either library takes (their lengths are 32-bit counts): longer runs go in
// several calls.
inline constexpr size_t kLibraryRun = size_t{1} << 30;

// Raises ECryptoError("Cryptography library: " + what).
[[noreturn]] void ThrowCryptoError(const std::string& what);
// Raises ECryptoError naming the library call that failed and the library's reason.
[[noreturn]] void ThrowCallFailed(const char* call, const std::string& reason);
// Raises ECryptoError when `size` is more than the library's `limit` (`what`: "the salt").
void CheckLibrarySize(size_t size, size_t limit, const char* what);
// Raises ECryptoError unless `keySize` is that of an AES key (16, 24 or 32 bytes).
void CheckAesKeySize(size_t keySize);
