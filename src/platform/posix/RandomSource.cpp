// Secure random bytes from getrandom(2).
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
