// What the handle and file streams of every host share: the one-buffer forms of the positional
// transfers, and file streams that take over a handle already open.
#include "platform/Stream.h"

int64_t THandleStream::ReadAt(int64_t offset, void* buffer, int64_t count) {
  if (count <= 0) return 0;
  const TIoSlice slice{buffer, static_cast<size_t>(count)};
  return ReadAt(offset, std::span<const TIoSlice>(&slice, 1));
}

void THandleStream::WriteBufferAt(int64_t offset, const void* buffer, int64_t count) {
  if (count <= 0) return;
  const TConstIoSlice slice{buffer, static_cast<size_t>(count)};
  WriteBufferAt(offset, std::span<const TConstIoSlice>(&slice, 1));
}

TFileStream::TFileStream(THostHandle handle, std::u16string fileName)
    : FFileName(std::move(fileName)) {
  Adopt(handle);
}

std::unique_ptr<TFileStream> AdoptFileStream(THostHandle handle, std::u16string fileName) {
  return std::unique_ptr<TFileStream>(new TFileStream(handle, std::move(fileName)));
}
