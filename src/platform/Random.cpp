// Secure random bytes from getrandom(2), and unbiased bounded draws.
#include "platform/Random.h"

#include <sys/random.h>

#include <cerrno>

#include "platform/Exceptions.h"

void SecureRandomBytes(void* buffer, size_t count) {
  auto* p = static_cast<uint8_t*>(buffer);
  while (count > 0) {
    const ssize_t n = ::getrandom(p, count, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EInOutError(errno, "Secure random source");
    }
    p += n;
    count -= static_cast<size_t>(n);
  }
}

uint32_t SecureRandomBelow(uint32_t bound) {
  SvAssert(bound > 0, "SecureRandomBelow: bound must be positive");
  // Largest multiple of bound that fits in 2^32; values at or above it would bias the result.
  const uint64_t limit = (uint64_t{1} << 32) - ((uint64_t{1} << 32) % bound);
  for (;;) {
    uint32_t v;
    SecureRandomBytes(&v, sizeof v);
    if (v < limit) return v % bound;
  }
}
