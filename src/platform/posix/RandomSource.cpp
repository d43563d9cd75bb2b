// Secure random bytes from getrandom(2). Small requests (an encryption header takes ten bytes
// for every item) are served from a per-thread reserve filled by one call at a time, so a save
// of many small items does not make one system call per item; every byte handed out is wiped
// from the reserve, and the reserve is never handed out twice.
#include "platform/Random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "platform/Exceptions.h"

namespace {

constexpr size_t kReserveBytes = 256;
constexpr size_t kServedFromReserve = 32;  // larger requests go to the host directly

void FillFromHost(uint8_t* p, size_t count) {
  while (count > 0) {
    const ssize_t n = ::getrandom(p, count, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // A cryptographic failure: nothing that needs random bytes (a password, a salt, an
      // encryption header) may go on without them.
      throw ECryptoError(std::string("the secure random source failed: ") + std::strerror(errno));
    }
    p += n;
    count -= static_cast<size_t>(n);
  }
}

// Plain values: nothing to destroy when the thread ends.
struct TReserve {
  uint8_t Bytes[kReserveBytes];
  size_t Left;  // unused bytes, at the front of Bytes
};
thread_local TReserve tReserve{};

}  // namespace

void SecureRandomBytes(void* buffer, size_t count) {
  auto* p = static_cast<uint8_t*>(buffer);
  if (count > kServedFromReserve) {
    FillFromHost(p, count);
    return;
  }
  TReserve& r = tReserve;
  if (r.Left < count) {
    FillFromHost(r.Bytes, kReserveBytes);
    r.Left = kReserveBytes;
  }
  r.Left -= count;
  if (count > 0) {
    std::memcpy(p, r.Bytes + r.Left, count);
    ::explicit_bzero(r.Bytes + r.Left, count);
  }
}
