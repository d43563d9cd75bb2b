// File identity and change state through GetFileInformationByHandle: the volume serial number
// and the file index, the size and the last-write time.
#include "platform/FileState.h"

#include "platform/win32/Win32.h"

namespace {

bool Fill(HANDLE handle, TFileState& state) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(handle, &info)) return false;
  state.Identity = {info.dwVolumeSerialNumber,
                    (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
  state.Size = (static_cast<int64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  state.ModifiedNs = win32::UnixNanosecondsOf(info.ftLastWriteTime);
  return true;
}

}  // namespace

bool FileStateOf(THandleStream& stream, TFileState& state) { return Fill(stream.Handle(), state); }

bool FileStateOf(const std::u16string& path, TFileState& state) {
  const win32::THandle handle = win32::OpenForQuery(win32::SystemPath(path));
  return handle.Valid() && Fill(handle.Get(), state);
}
