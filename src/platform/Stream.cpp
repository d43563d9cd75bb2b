// The byte-stream family: the common helpers of every stream, and the memory stream.
#include "platform/Stream.h"

#include <algorithm>
#include <cstring>

#include "platform/Exceptions.h"

// ---- TStream ----------------------------------------------------------------------------------

int64_t TStream::Size() {
  const int64_t pos = Seek(0, TSeekOrigin::Current);
  const int64_t end = Seek(0, TSeekOrigin::End);
  Seek(pos, TSeekOrigin::Beginning);
  return end;
}

void TStream::SetSize(int64_t) { throw EStreamError("Stream cannot change its size"); }

void TStream::ReadBuffer(void* buffer, int64_t count) {
  auto* p = static_cast<uint8_t*>(buffer);
  while (count > 0) {
    const int64_t n = Read(p, count);
    // Zero counts as failure too: at the end of the data Read returns 0, and the loop would
    // otherwise never finish. Bytes read before the throw stay in the buffer, and the position
    // stays where those reads left it.
    if (n <= 0) throw EReadError();
    p += n;
    count -= n;
  }
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  auto* p = static_cast<const uint8_t*>(buffer);
  while (count > 0) {
    const int64_t n = Write(p, count);
    // A stream that accepts nothing would keep this loop spinning, so 0 raises like an error.
    if (n <= 0) throw EWriteError();
    p += n;
    count -= n;
  }
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  constexpr int64_t kChunk = 1 << 20;
  // The first chunk is the largest, so one buffer fits them all: 2.5 MiB goes as 1 MiB, 1 MiB and
  // 0.5 MiB.
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min(count, kChunk)));
  int64_t done = 0;
  while (done < count) {
    const int64_t n = std::min(count - done, kChunk);
    // When the source runs short this throws, but the chunks already written stay in this stream.
    source.ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    done += n;
  }
  return done;
}

// ---- TMemoryView ------------------------------------------------------------------------------

int64_t TMemoryView::Read(void* buffer, int64_t count) {
  const int64_t size = Size();
  if (count <= 0 || FPosition >= size) return 0;
  const int64_t n = std::min(count, size - FPosition);
  std::memcpy(buffer, Data() + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return n;
}

int64_t TMemoryView::Write(const void* buffer, int64_t count) {
  if (!FVector || count <= 0) return 0;
  const int64_t end = FPosition + count;
  if (end > Size()) FVector->resize(static_cast<size_t>(end));
  std::memcpy(FVector->data() + FPosition, buffer, static_cast<size_t>(count));
  FPosition = end;
  return count;
}

int64_t TMemoryView::Seek(int64_t offset, TSeekOrigin origin) {
  return MovePosition(FPosition, offset, origin, [this] { return Size(); });
}

int64_t TMemoryView::Size() {
  return static_cast<int64_t>(FVector ? FVector->size() : FSpan.size());
}

void TMemoryView::SetSize(int64_t newSize) {
  if (!FVector) return TStream::SetSize(newSize);
  if (newSize < 0) throw EStreamError("Invalid stream size");
  FVector->resize(static_cast<size_t>(newSize));
  if (FPosition > newSize) FPosition = newSize;
}

// ---- TMemoryStream ----------------------------------------------------------------------------

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  // Room for at least twice what there was, so that a stream written piece by piece is copied a
  // bounded number of times.
  const int64_t end = FView.Position() + count;
  if (count > 0 && static_cast<uint64_t>(end) > FData.capacity())
    FData.reserve(std::max<size_t>(static_cast<size_t>(end), FData.capacity() * 2));
  return FView.Write(buffer, count);
}

void TMemoryStream::Clear() {
  FData.clear();
  FData.shrink_to_fit();
  FView.SetPosition(0);
}

void TMemoryStream::LoadFromStream(TStream& source) {
  source.SetPosition(0);
  const int64_t size = source.Size();
  FData.resize(static_cast<size_t>(size));
  if (size > 0) source.ReadBuffer(FData.data(), size);
  FView.SetPosition(0);
}

void TMemoryStream::SaveToStream(TStream& dest) const {
  if (!FData.empty()) dest.WriteBuffer(FData.data(), static_cast<int64_t>(FData.size()));
}
