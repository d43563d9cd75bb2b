// Secure random bytes from the system's preferred generator (BCryptGenRandom).
#include "platform/Random.h"

#include "platform/win32/Win32.h"

#include <bcrypt.h>

#include <algorithm>
#include <cerrno>

#include "platform/Exceptions.h"

void SecureRandomBytes(void* buffer, size_t count) {
  auto* p = static_cast<uint8_t*>(buffer);
  while (count > 0) {
    const ULONG n = static_cast<ULONG>(std::min<size_t>(count, 1u << 30));
    if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, p, n, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
      // A cryptographic failure: nothing that needs random bytes (a password, a salt, an
      // encryption header) may go on without them.
      throw ECryptoError("the secure random source failed (BCryptGenRandom)");
    p += n;
    count -= n;
  }
}
