// Streams over Windows HANDLEs: the handle stream with its positional transfers, and files
// opened or created by engine path with CreateFileW.
#include "platform/Stream.h"

#include "platform/win32/Win32.h"

#include <algorithm>

#include "platform/Exceptions.h"
#include "platform/Text.h"

using win32::ErrorText;

namespace {

// One ReadFile/WriteFile moves at most this much (the calls take a 32-bit count).
constexpr int64_t kMaxTransfer = 1 << 30;

std::string Quoted(const std::u16string& name) { return "\"" + U16ToUtf8(name) + "\""; }

OVERLAPPED OffsetOf(int64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
  return at;
}

// Reads at `offset` (or at the handle's own position when `offset` is negative); the number
// of bytes read, 0 at the end; raises EReadError on a failure.
int64_t ReadSome(HANDLE handle, int64_t offset, void* buffer, int64_t count) {
  DWORD done = 0;
  OVERLAPPED at = OffsetOf(offset);
  const DWORD ask = static_cast<DWORD>(std::min(count, kMaxTransfer));
  if (::ReadFile(handle, buffer, ask, &done, offset >= 0 ? &at : nullptr)) return done;
  const DWORD error = ::GetLastError();
  // The end of a file read at an offset, or the writer of a pipe gone: the end of the data.
  if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) return 0;
  throw EReadError("Stream read error: " + ErrorText(error));
}

int64_t WriteSome(HANDLE handle, int64_t offset, const void* buffer, int64_t count) {
  DWORD done = 0;
  OVERLAPPED at = OffsetOf(offset);
  const DWORD ask = static_cast<DWORD>(std::min(count, kMaxTransfer));
  if (::WriteFile(handle, buffer, ask, &done, offset >= 0 ? &at : nullptr)) return done;
  throw EWriteError("Stream write error: " + ErrorText(::GetLastError()));
}

}  // namespace

// ---- THandleStream ----------------------------------------------------------------------------

THostHandle StandardHandle(int which) {
  const DWORD id = which == 0 ? STD_INPUT_HANDLE
                   : which == 1 ? STD_OUTPUT_HANDLE
                                : STD_ERROR_HANDLE;
  return ::GetStdHandle(id);
}

THandleStream::THandleStream(THostHandle handle, bool ownsHandle) {
  Adopt(handle);
  FOwnsHandle = ownsHandle;
}

void THandleStream::Adopt(THostHandle handle) {
  FHandle = handle;
  FOwnsHandle = true;
  // Only disk files have positions; pipes, consoles and devices are read and written in turn.
  FSeekable = handle != nullptr && handle != INVALID_HANDLE_VALUE &&
              ::GetFileType(handle) == FILE_TYPE_DISK;
  FPosition = 0;
  if (FSeekable) {
    LARGE_INTEGER zero{}, current{};
    if (::SetFilePointerEx(handle, zero, &current, FILE_CURRENT)) FPosition = current.QuadPart;
  }
}

THandleStream::~THandleStream() {
  if (FOwnsHandle && FHandle != nullptr && FHandle != INVALID_HANDLE_VALUE) ::CloseHandle(FHandle);
}

int64_t THandleStream::Read(void* buffer, int64_t count) {
  if (count <= 0) return 0;
  if (!FSeekable) return ReadSome(FHandle, -1, buffer, count);
  const int64_t n = ReadSome(FHandle, FPosition, buffer, count);
  FPosition += n;
  return n;
}

int64_t THandleStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  if (!FSeekable) return WriteSome(FHandle, -1, buffer, count);
  const int64_t n = WriteSome(FHandle, FPosition, buffer, count);
  FPosition += n;
  return n;
}

int64_t THandleStream::Seek(int64_t offset, TSeekOrigin origin) {
  if (!FSeekable) return -1;
  return MovePosition(FPosition, offset, origin, [this] { return Size(); });
}

int64_t THandleStream::Size() {
  LARGE_INTEGER size{};
  if (FSeekable && ::GetFileSizeEx(FHandle, &size)) return size.QuadPart;
  return -1;
}

void THandleStream::SetSize(int64_t newSize) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = newSize;
  if (!FSeekable ||
      !::SetFileInformationByHandle(FHandle, FileEndOfFileInfo, &end, sizeof end))
    throw EStreamError("Cannot change the file size: " + ErrorText(::GetLastError()));
  if (FPosition > newSize) FPosition = newSize;
}

int64_t THandleStream::ReadAt(int64_t offset, std::span<const TIoSlice> slices) {
  int64_t total = 0;
  for (const TIoSlice& slice : slices) {
    auto* p = static_cast<uint8_t*>(slice.data);
    int64_t left = static_cast<int64_t>(slice.size);
    while (left > 0) {
      const int64_t n = ReadSome(FHandle, offset + total, p, left);
      if (n == 0) return total;
      p += n;
      left -= n;
      total += n;
    }
  }
  return total;
}

void THandleStream::WriteBufferAt(int64_t offset, std::span<const TConstIoSlice> slices) {
  int64_t total = 0;
  for (const TConstIoSlice& slice : slices) {
    auto* p = static_cast<const uint8_t*>(slice.data);
    int64_t left = static_cast<int64_t>(slice.size);
    while (left > 0) {
      const int64_t n = WriteSome(FHandle, offset + total, p, left);
      if (n <= 0) throw EWriteError();
      p += n;
      left -= n;
      total += n;
    }
  }
}

// ---- TFileStream ------------------------------------------------------------------------------

TFileStream::TFileStream(const std::u16string& fileName, uint16_t mode) : FFileName(fileName) {
  const bool create = (mode & 0xFF00) == fmCreate;
  DWORD access = GENERIC_READ;
  DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  if (create) {
    access = GENERIC_READ | GENERIC_WRITE;
    share = FILE_SHARE_READ;
  } else {
    switch (mode & 0x0003) {
      case fmOpenWrite: access = GENERIC_WRITE; break;
      case fmOpenReadWrite: access = GENERIC_READ | GENERIC_WRITE; break;
      default: break;
    }
    switch (mode & 0x00F0) {
      case fmShareExclusive: share = 0; break;
      case fmShareDenyWrite: share = FILE_SHARE_READ; break;
      case fmShareDenyRead: share = FILE_SHARE_WRITE; break;
      default: break;
    }
  }
  // Renaming and deleting stay possible unless the file is opened exclusively, as on POSIX:
  // an archive that is read while its new version is written can be replaced by it.
  if (share != 0) share |= FILE_SHARE_DELETE;
  const std::wstring path = win32::SystemPath(fileName);
  DWORD error = ERROR_FILE_NOT_FOUND;
  HANDLE handle = INVALID_HANDLE_VALUE;
  if (!path.empty()) {
    handle = ::CreateFileW(path.c_str(), access, share, nullptr,
                           create ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    error = ::GetLastError();
    // A folder opens only with backup semantics, so it fails above with "access denied";
    // name what it is.
    if (handle == INVALID_HANDLE_VALUE && error == ERROR_ACCESS_DENIED) {
      const DWORD attributes = ::GetFileAttributesW(path.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        error = ERROR_DIRECTORY;
    }
    // Never read a device, a pipe or a console that was named by mistake.
    if (handle != INVALID_HANDLE_VALUE && ::GetFileType(handle) != FILE_TYPE_DISK) {
      ::CloseHandle(handle);
      handle = INVALID_HANDLE_VALUE;
      error = ERROR_ACCESS_DENIED;
    }
  }
  if (handle == INVALID_HANDLE_VALUE) {
    const std::string reason = error == ERROR_DIRECTORY ? "It is a folder." : ErrorText(error);
    if (create) throw EFCreateError("Cannot create file " + Quoted(fileName) + ". " + reason);
    throw EFOpenError("Cannot open file " + Quoted(fileName) + ". " + reason);
  }
  Adopt(handle);
}
