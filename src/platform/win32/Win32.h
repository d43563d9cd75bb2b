// What the Windows implementations of the host services share: windows.h without the macros that
// collide with the platform's own names, UTF-16 text in both spellings (char16_t for the engine,
// wchar_t for the system), engine paths as the system's path strings (long paths through the
// "\\?\" prefix), Win32 error codes as errno values and as text, and an owned HANDLE.
#pragma once

#include <windows.h>

// windows.h maps these names to their ...W functions; the platform has functions of its own
// with these names.
#undef DeleteFile
#undef SetFileAttributes
#undef GetCurrentDirectory

#include <string>
#include <string_view>

namespace win32 {

inline std::wstring WideOf(std::u16string_view text) {
  return std::wstring(reinterpret_cast<const wchar_t*>(text.data()), text.size());
}
inline std::u16string U16Of(std::wstring_view text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.data()), text.size());
}

// The path the system is given for an engine path: "/" becomes "\". A path that is complete as
// written (a drive or a share's root, then names, none of them empty, "." or "..") gets the
// "\\?\" (or "\\?\UNC\") prefix, so that its names reach the file system as they are: a listed
// "notes." or "aux.txt" is that file, not "notes" or the AUX device. Any other path is made
// full as FullPath does. Paths already in "\\?\" or "\\.\" form are passed on unchanged. Empty
// for an empty path.
std::wstring SystemPath(std::u16string_view enginePath);

// A path made full by the Win32 rules, as the shell takes a typed path: "/" becomes "\", a
// relative path is taken from the current folder, "." and ".." are resolved by text, trailing
// dots and spaces go (GetFullPathNameW), and a path as long as MAX_PATH or longer gets the
// "\\?\" (or "\\?\UNC\") prefix that lifts the limit. Paths already in "\\?\" or "\\.\" form are
// passed on unchanged. Empty for an empty path.
std::wstring FullPath(std::u16string_view enginePath);

// The engine form of a path the system returned: the "\\?\" prefix that SystemPath may have
// added is removed again.
std::u16string EngineFormOf(std::wstring_view systemPath);

// Whether a Win32 error code says that nothing is there: no such file, folder, drive, share or
// server on the way, or a drive without its medium.
bool IsNotFound(DWORD error);

// The errno value that stands for a Win32 error code (ENOENT, EACCES, ENOSPC, ...); EIO for
// the codes without a counterpart.
int ErrnoOf(DWORD error);

// A short English description of a Win32 error code for messages.
std::string ErrorText(DWORD error);

// A HANDLE closed on destruction; INVALID_HANDLE_VALUE and null both mean none.
class THandle {
 public:
  THandle() = default;
  explicit THandle(HANDLE h) : FHandle(h) {}
  ~THandle() { Close(); }
  THandle(const THandle&) = delete;
  THandle& operator=(const THandle&) = delete;
  THandle(THandle&& other) noexcept : FHandle(other.Release()) {}
  THandle& operator=(THandle&& other) noexcept {
    if (this != &other) {
      Close();
      FHandle = other.Release();
    }
    return *this;
  }

  bool Valid() const { return FHandle != nullptr && FHandle != INVALID_HANDLE_VALUE; }
  HANDLE Get() const { return FHandle; }
  HANDLE Release() {
    HANDLE h = FHandle;
    FHandle = INVALID_HANDLE_VALUE;
    return h;
  }
  void Close() {
    if (Valid()) ::CloseHandle(FHandle);
    FHandle = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE FHandle = INVALID_HANDLE_VALUE;
};

// Opens an entry (file or folder, links followed) only to ask about it: no read or write
// access, every sharing mode, so nothing that has the entry open is disturbed.
THandle OpenForQuery(const std::wstring& systemPath);

// Nanoseconds since 1970-01-01 UTC of a FILETIME (100 ns since 1601-01-01 UTC), and the
// FILETIME of a Unix time in seconds.
int64_t UnixNanosecondsOf(const FILETIME& time);
FILETIME FileTimeOfUnixSeconds(int64_t unixSeconds);

}  // namespace win32
