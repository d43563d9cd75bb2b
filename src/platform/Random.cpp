// Unbiased bounded draws from the secure random source.
#include "platform/Random.h"

#include "platform/Exceptions.h"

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
