// The byte-stream family every engine stream derives from: `TStream` (64-bit positions, reads
// that may be short, exact ReadBuffer/WriteBuffer that throw), `THandleStream` over a host
// handle (a POSIX file descriptor, a Windows HANDLE), `TFileStream` (open/create by engine path
// with the runtime's mode bits), `TMemoryView` over bytes held elsewhere and `TMemoryStream`;
// and the seek arithmetic of every stream that keeps its own position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

// An open file of the host: a file descriptor on POSIX, a HANDLE on Windows.
#if defined(_WIN32)
using THostHandle = void*;
#else
using THostHandle = int;
#endif

// The handle of standard input (0), output (1) or error (2); the caller does not own it.
THostHandle StandardHandle(int which);

enum class TSeekOrigin : int { Beginning = 0, Current = 1, End = 2 };

// Where a seek of `offset` from `origin` lands: from 0, from `current` or from the end, which
// `end()` tells (called for TSeekOrigin::End only; it may answer std::nullopt when the end cannot
// be told). -1 when the move is refused: a position below 0, an end not told, or an origin other
// than the three.
template <class TEnd>
int64_t SeekTarget(int64_t offset, TSeekOrigin origin, int64_t current, TEnd&& end) {
  int64_t target;
  switch (origin) {
    case TSeekOrigin::Beginning: target = offset; break;
    case TSeekOrigin::Current: target = current + offset; break;
    case TSeekOrigin::End: {
      const std::optional<int64_t> at = end();
      if (!at) return -1;
      target = *at + offset;
      break;
    }
    default: return -1;
  }
  return target < 0 ? -1 : target;
}

// The Seek of a stream that keeps its own position: moves `position` to SeekTarget and returns
// it, or returns -1 and leaves `position` as it is.
template <class TEnd>
int64_t MovePosition(int64_t& position, int64_t offset, TSeekOrigin origin, TEnd&& end) {
  const int64_t target = SeekTarget(offset, origin, position, end);
  if (target >= 0) position = target;
  return target;
}

class TStream {
 public:
  TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;
  virtual ~TStream() = default;

  // Reads up to `count` bytes; returns how many were read (0 at the end).
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  // Writes up to `count` bytes; returns how many were accepted.
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  // Moves the position; returns the new position, or -1 when the host refuses the move.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  // Size of the stream; the default seeks to the end and back.
  virtual int64_t Size();
  // Changes the size; the default raises EStreamError (the stream cannot be resized).
  virtual void SetSize(int64_t newSize);

  int64_t Position() { return Seek(0, TSeekOrigin::Current); }
  void SetPosition(int64_t position) { Seek(position, TSeekOrigin::Beginning); }

  // Reads exactly `count` bytes (looping over short reads) or raises EReadError.
  void ReadBuffer(void* buffer, int64_t count);
  // Writes exactly `count` bytes (looping over short writes) or raises EWriteError.
  void WriteBuffer(const void* buffer, int64_t count);
  // Copies `count` bytes from `source` at its position. A count of 0 copies the whole source
  // from its beginning. Returns the bytes copied; a short source raises EReadError.
  int64_t CopyFrom(TStream& source, int64_t count);
};

// File open modes: one access value OR-ed with one sharing value, or fmCreate.
// POSIX does not enforce the sharing values; Windows does.
inline constexpr uint16_t fmOpenRead = 0x0000;
inline constexpr uint16_t fmOpenWrite = 0x0001;
inline constexpr uint16_t fmOpenReadWrite = 0x0002;
inline constexpr uint16_t fmShareCompat = 0x0000;
inline constexpr uint16_t fmShareExclusive = 0x0010;
inline constexpr uint16_t fmShareDenyWrite = 0x0020;
inline constexpr uint16_t fmShareDenyRead = 0x0030;
inline constexpr uint16_t fmShareDenyNone = 0x0040;
inline constexpr uint16_t fmCreate = 0xFF00;  // create, or truncate an existing file; read/write

// One piece of memory of a scattering read or a gathering write.
struct TIoSlice {
  void* data;
  size_t size;
};
struct TConstIoSlice {
  const void* data;
  size_t size;
};

// A stream over a host handle (standard input, a pipe, an open file).
class THandleStream : public TStream {
 public:
  THandleStream(THostHandle handle, bool ownsHandle);
  ~THandleStream() override;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override;
  void SetSize(int64_t newSize) override;

  // Positional transfers for seekable files: they neither use nor move the position, and need
  // no seek, so a page cache costs one system call per transfer. The slices lie one after the
  // other in the file from `offset` on.
  // Reads until the slices are full or the file ends; returns the bytes read. A host error
  // raises EReadError.
  int64_t ReadAt(int64_t offset, std::span<const TIoSlice> slices);
  int64_t ReadAt(int64_t offset, void* buffer, int64_t count);
  // Writes all the bytes of the slices or raises EWriteError (bytes written before the failure
  // stay in the file).
  void WriteBufferAt(int64_t offset, std::span<const TConstIoSlice> slices);
  void WriteBufferAt(int64_t offset, const void* buffer, int64_t count);

  THostHandle Handle() const { return FHandle; }

 protected:
  THandleStream() = default;
  // Takes `handle` over (with ownership) after construction.
  void Adopt(THostHandle handle);
  THostHandle FHandle = kNoHandle;
  bool FOwnsHandle = false;
  // A file's position is kept here and every transfer names its offset. Windows moves a
  // handle's own file pointer on positional transfers too, so positional reads on one thread
  // would otherwise disturb the sequential position of another; on POSIX it spares a seek
  // before, and position queries after, each transfer. Set for the disk files of Windows and
  // for the regular files a POSIX stream owns; other handles use the host's own position.
  bool FSeekable = false;
  int64_t FPosition = 0;
#if defined(_WIN32)
  static constexpr THostHandle kNoHandle = nullptr;
#else
  // Takes over a descriptor known to be a regular file (or not), positioned at its start.
  void AdoptOpened(THostHandle handle, bool regular);
  static constexpr THostHandle kNoHandle = -1;
#endif
};

// A file opened or created by its engine path (see HostPath.h).
// Open failures raise EFOpenError, create failures EFCreateError.
class TFileStream : public THandleStream {
 public:
  TFileStream(const std::u16string& fileName, uint16_t mode);
  const std::u16string& FileName() const { return FFileName; }

#if !defined(_WIN32)
  // What the opening itself learned of the file (the fstat of the new descriptor, made to
  // refuse a folder), so that a caller describing the file just opened needs no query of its
  // own. Not known for an adopted descriptor.
  struct TOpenedStat {
    bool Known = false;
    uint32_t Mode = 0;
    uint64_t Device = 0;
    uint64_t Inode = 0;
    int64_t Size = 0;
    int64_t ModifiedSeconds = 0;
    int64_t ModifiedNanoseconds = 0;
  };
  const TOpenedStat& OpenedStat() const { return FOpenedStat; }
#endif

 protected:
  // Adopts an already open handle (used for private temporary files).
  TFileStream(THostHandle handle, std::u16string fileName);
  friend std::unique_ptr<TFileStream> AdoptFileStream(THostHandle handle, std::u16string fileName);

 private:
  std::u16string FFileName;
#if !defined(_WIN32)
  TOpenedStat FOpenedStat;
#endif
};

// Wraps an open handle in a TFileStream that owns it; `fileName` is kept for messages.
std::unique_ptr<TFileStream> AdoptFileStream(THostHandle handle, std::u16string fileName);

// A stream over bytes in memory that belong to someone else, at a position of its own. Over a
// span it only reads; over a vector it also writes at the position (the vector grows as needed,
// a gap before the position reading as zeros) and resizes the vector. The position may lie
// anywhere from 0 on, beyond the end too (a read there gives nothing); a seek below 0 is refused.
// The bytes must outlive the view; a span must not move while it is viewed.
class TMemoryView final : public TStream {
 public:
  explicit TMemoryView(std::span<const uint8_t> bytes) : FSpan(bytes) {}
  explicit TMemoryView(std::vector<uint8_t>& bytes) : FVector(&bytes) {}

  int64_t Read(void* buffer, int64_t count) override;
  // Over a span nothing is written (0).
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override;
  // Over a vector: resizes it (a size below 0 raises EStreamError) and moves a position beyond
  // the new end back to it. Over a span: raises EStreamError, as TStream does.
  void SetSize(int64_t newSize) override;

 private:
  const uint8_t* Data() const { return FVector ? FVector->data() : FSpan.data(); }

  std::span<const uint8_t> FSpan;
  std::vector<uint8_t>* FVector = nullptr;
  int64_t FPosition = 0;
};

// A growable in-memory stream: a TMemoryView over bytes of its own, whose room grows by
// doubling.
class TMemoryStream : public TStream {
 public:
  TMemoryStream() = default;

  int64_t Read(void* buffer, int64_t count) override { return FView.Read(buffer, count); }
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override { return FView.Seek(offset, origin); }
  int64_t Size() override { return static_cast<int64_t>(FData.size()); }
  void SetSize(int64_t newSize) override { FView.SetSize(newSize); }

  uint8_t* Memory() { return FData.data(); }
  const uint8_t* Memory() const { return FData.data(); }
  void Clear();
  // Replaces the contents with the whole of `source` (from its beginning); position 0.
  void LoadFromStream(TStream& source);
  // Writes the whole contents to `dest` at its position.
  void SaveToStream(TStream& dest) const;

 private:
  std::vector<uint8_t> FData;
  TMemoryView FView{FData};
};
