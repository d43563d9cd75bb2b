// Streams over POSIX file descriptors: the handle stream with its positional transfers, and
// files opened or created by engine path.
#include "platform/Stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/Exceptions.h"
#include "platform/HostPath.h"
#include "platform/Text.h"

// ---- THandleStream ----------------------------------------------------------------------------

THostHandle StandardHandle(int which) { return which; }

// Stores the arguments without probing the descriptor; Adopt and AdoptOpened are what decide
// FSeekable.
THandleStream::THandleStream(THostHandle fd, bool ownsHandle)
    : FHandle(fd), FOwnsHandle(ownsHandle) {}

// Takes ownership, so the destructor will close fd. An owned descriptor must not be held already,
// because FHandle is overwritten without a close.
void THandleStream::Adopt(THostHandle fd) {
  FHandle = fd;
  FOwnsHandle = true;
  struct stat st;
  // Only a regular file is handled by position. Pipes, terminals and a negative fd go through
  // plain read and write.
  FSeekable = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  FPosition = 0;
  if (FSeekable) {
    // The descriptor may have been used before: if 100 bytes were already read, FPosition must
    // start at 100, not 0.
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    if (at >= 0)
      FPosition = at;
    else
      FSeekable = false;
  }
}

// Saves the fstat and lseek of Adopt. The caller must know the file type already, and the kernel
// offset must still be 0.
void THandleStream::AdoptOpened(THostHandle fd, bool regular) {
  FHandle = fd;
  FOwnsHandle = true;
  FSeekable = regular;
  FPosition = 0;
}

THandleStream::~THandleStream() {
  if (FOwnsHandle && FHandle >= 0) ::close(FHandle);
}

namespace {

// One read or write of at most 1 GiB: `at(size, offset)` at the stream's own position where it
// keeps one (which then moves on), else `here(size)` at the handle's; made again when a signal
// interrupts it. A failure raises TError with `what` and the system's reason.
template <class TError, class TAt, class THere>
int64_t TransferSome(bool seekable, int64_t& position, int64_t count, TAt at, THere here,
                     const char* what) {
  if (count <= 0) return 0;
  const auto size = static_cast<size_t>(std::min<int64_t>(count, 1 << 30));
  for (;;) {
    const ssize_t n = seekable ? at(size, static_cast<off_t>(position)) : here(size);
    if (n >= 0) {
      if (seekable) position += n;
      return n;
    }
    if (errno != EINTR) throw TError(std::string(what) + std::strerror(errno));
  }
}

}  // namespace

int64_t THandleStream::Read(void* buffer, int64_t count) {
  return TransferSome<EReadError>(
      FSeekable, FPosition, count,
      [&](size_t size, off_t offset) { return ::pread(FHandle, buffer, size, offset); },
      [&](size_t size) { return ::read(FHandle, buffer, size); }, "Stream read error: ");
}

int64_t THandleStream::Write(const void* buffer, int64_t count) {
  return TransferSome<EWriteError>(
      FSeekable, FPosition, count,
      [&](size_t size, off_t offset) { return ::pwrite(FHandle, buffer, size, offset); },
      [&](size_t size) { return ::write(FHandle, buffer, size); }, "Stream write error: ");
}

int64_t THandleStream::Seek(int64_t offset, TSeekOrigin origin) {
  if (FSeekable) {
    return MovePosition(FPosition, offset, origin, [this]() -> std::optional<int64_t> {
      struct stat st;
      if (::fstat(FHandle, &st) != 0) return std::nullopt;
      return st.st_size;
    });
  }
  int whence = SEEK_SET;
  if (origin == TSeekOrigin::Current) whence = SEEK_CUR;
  else if (origin == TSeekOrigin::End) whence = SEEK_END;
  else if (origin != TSeekOrigin::Beginning) return -1;
  return ::lseek(FHandle, offset, whence);
}

int64_t THandleStream::Size() {
  struct stat st;
  if (::fstat(FHandle, &st) == 0 && S_ISREG(st.st_mode)) return st.st_size;
  return TStream::Size();
}

void THandleStream::SetSize(int64_t newSize) {
  if (::ftruncate(FHandle, newSize) != 0)
    throw EStreamError(std::string("Cannot change the file size: ") + std::strerror(errno));
  // ftruncate moves no position. After cutting to 50 bytes, a position of 80 is pulled back to 50;
  // a position within the new size stays.
  if (Position() > newSize) SetPosition(newSize);
}

namespace {

// Slices handed to one system call (the host allows 1024); more take further calls.
constexpr size_t kSlicesPerCall = 128;

// Moves the bytes of `slices` between memory and the file at `offset` with `transfer` (preadv
// or pwritev), continuing after short transfers, until all are moved or `transfer` returns 0
// (the end of the file). Returns the bytes moved, or -1 with errno set by the failing call.
template <class Slice, class Transfer>
int64_t TransferAt(int64_t offset, std::span<const Slice> slices, Transfer transfer) {
  int64_t total = 0;
  size_t first = 0;  // the first slice not yet complete
  size_t done = 0;   // bytes of it already moved
  while (first < slices.size()) {
    iovec iov[kSlicesPerCall];
    int count = 0;
    for (size_t i = first; i < slices.size() && count < static_cast<int>(kSlicesPerCall); ++i) {
      // Only the first slice can be partly done. With slices of 10 and 20 bytes and a transfer of
      // 15, the next call starts 5 bytes into the second slice, at offset + 15.
      const size_t skip = i == first ? done : 0;
      // iovec has no const form; pwritev only reads through this pointer.
      iov[count].iov_base =
          const_cast<uint8_t*>(static_cast<const uint8_t*>(slices[i].data) + skip);
      iov[count].iov_len = slices[i].size - skip;
      ++count;
    }
    const ssize_t n = transfer(iov, count, static_cast<off_t>(offset + total));
    if (n < 0) {
      if (errno == EINTR) continue;
      // Bytes moved by earlier rounds are not reported once a later call fails.
      return -1;
    }
    if (n == 0) break;
    total += n;
    for (size_t left = static_cast<size_t>(n); left > 0;) {
      // An empty slice gives a step of 0 and counts as complete at once, so the loop passes over
      // it.
      const size_t step = std::min(left, slices[first].size - done);
      done += step;
      left -= step;
      if (done == slices[first].size) {
        ++first;
        done = 0;
      }
    }
  }
  return total;
}

int64_t TotalSize(auto slices) {
  int64_t total = 0;
  for (const auto& s : slices) total += static_cast<int64_t>(s.size);
  return total;
}

}  // namespace

// Neither uses nor moves FPosition. A result below the total of the slices means the end of the
// file was reached.
int64_t THandleStream::ReadAt(int64_t offset, std::span<const TIoSlice> slices) {
  const int64_t n = TransferAt(offset, slices, [this](const iovec* iov, int count, off_t at) {
    return ::preadv(FHandle, iov, count, at);
  });
  if (n < 0) throw EReadError(std::string("Stream read error: ") + std::strerror(errno));
  return n;
}

void THandleStream::WriteBufferAt(int64_t offset, std::span<const TConstIoSlice> slices) {
  const int64_t n = TransferAt(offset, slices, [this](const iovec* iov, int count, off_t at) {
    return ::pwritev(FHandle, iov, count, at);
  });
  if (n < 0) throw EWriteError(std::string("Stream write error: ") + std::strerror(errno));
  // The transfer stopped at 0 without an error, so errno has nothing to report and the exception
  // carries no system text.
  if (n != TotalSize(slices)) throw EWriteError();
}

// ---- TFileStream ------------------------------------------------------------------------------

namespace {

// A file name for a message, in host form ("/tmp/x", never the engine's "\\tmp\\x").
std::string Quoted(const std::u16string& name) {
  // A name with no host form, such as one with a drive letter, is shown from its own text.
  const std::optional<std::string> host = HostPathOf(name);
  return "\"" + U16ToUtf8(ShownHostPath(host ? *host : U16ToUtf8(name))) + "\"";
}

}  // namespace

TFileStream::TFileStream(const std::u16string& fileName, uint16_t mode) : FFileName(fileName) {
  // The high byte alone selects creation; the access bits are then not looked at, and the file is
  // opened for reading and writing.
  const bool create = (mode & 0xFF00) == fmCreate;
  const std::optional<std::string> host = HostPathOf(fileName);
  // Keeps the descriptor from leaking into programs started through exec.
  int flags = O_CLOEXEC;
  if (create) {
    flags |= O_RDWR | O_CREAT | O_TRUNC;
  } else {
    switch (mode & 0x0003) {
      case fmOpenWrite: flags |= O_WRONLY; break;
      case fmOpenReadWrite: flags |= O_RDWR; break;
      default: flags |= O_RDONLY; break;
    }
  }
  int fd = -1;
  // Stands when open is never called, so a name with no host form or an empty one is reported as
  // not found.
  int err = ENOENT;
  bool regular = false;
  if (host && !host->empty()) {
    // Never block on a fifo or device that was named by mistake; plain files ignore the flag.
    fd = ::open(host->c_str(), flags | O_NONBLOCK, 0666);
    // Saved at once, since the calls that follow may overwrite errno.
    err = errno;
    if (fd >= 0) {
      struct stat st;
      const bool known = ::fstat(fd, &st) == 0;
      regular = known && S_ISREG(st.st_mode);
      if (known) {
        // Describes the file as it was at opening; taken from the descriptor, so a later rename
        // cannot make it describe another file.
        FOpenedStat = {true,
                       static_cast<uint32_t>(st.st_mode),
                       static_cast<uint64_t>(st.st_dev),
                       static_cast<uint64_t>(st.st_ino),
                       static_cast<int64_t>(st.st_size),
                       static_cast<int64_t>(st.st_mtim.tv_sec),
                       static_cast<int64_t>(st.st_mtim.tv_nsec)};
      }
      // A read-only open of a directory succeeds on POSIX, so it has to be turned into a failure
      // here.
      if (known && S_ISDIR(st.st_mode)) {
        ::close(fd);
        fd = -1;
        err = EISDIR;
      } else if (!regular) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      }
    }
  }
  if (fd < 0) {
    if (create)
      throw EFCreateError("Cannot create file " + Quoted(fileName) + ". " + std::strerror(err));
    throw EFOpenError("Cannot open file " + Quoted(fileName) + ". " + std::strerror(err));
  }
  // Freshly opened (or truncated): at its start. A regular file keeps O_NONBLOCK, which it
  // ignores.
  AdoptOpened(fd, regular);
}
