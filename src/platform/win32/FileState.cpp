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

TNameState NameStateOf(const std::u16string& path) {
  TNameState name;
  const std::wstring system = win32::SystemPath(path);
  if (system.empty()) return name;
  // The reparse point itself, not what it leads to.
  const win32::THandle handle(::CreateFileW(
      system.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (handle.Valid()) {
    name.Exists = true;
    if (!Fill(handle.Get(), name.State)) name.State = {};
    return name;
  }
  // Only a name that is certainly free counts as free.
  const DWORD error = ::GetLastError();
  name.Exists = error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
  return name;
}
