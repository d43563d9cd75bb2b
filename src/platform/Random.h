// The operating system's cryptographically secure random source (getrandom).
#pragma once

#include <cstddef>
#include <cstdint>

// Fills `buffer` with `count` random bytes; raises EInOutError when the source fails.
void SecureRandomBytes(void* buffer, size_t count);

// A uniformly distributed value in 0 .. bound-1 (bound > 0), drawn by rejection: raw 32-bit
// values at or above the largest multiple of `bound` are discarded.
uint32_t SecureRandomBelow(uint32_t bound);
