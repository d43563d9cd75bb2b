// Shared helpers of the Windows host services: system paths, error codes, query handles, times.
#include "platform/win32/Win32.h"

#include <cerrno>
#include <cstdio>

#ifndef ERROR_DISK_QUOTA_EXCEEDED
#define ERROR_DISK_QUOTA_EXCEEDED 1295L
#endif

namespace win32 {

namespace {

// Paths at least this long get the "\\?\" prefix: CreateDirectoryW stops at MAX_PATH - 12
// (room for an 8.3 name), the other calls at MAX_PATH.
constexpr size_t kLongPath = MAX_PATH - 12;

constexpr std::wstring_view kVerbatim = L"\\\\?\\";
constexpr std::wstring_view kVerbatimUnc = L"\\\\?\\UNC\\";
constexpr std::wstring_view kDevice = L"\\\\.\\";

// The "\\?\" form of a path that is complete as written: a drive ("C:\") or a share's root
// ("\\server\share\") followed by names, none of them empty, "." or "..". Such a path comes
// from the engine joining a folder with the names the folder lists, and the prefix makes the
// system take every name as it is: without it the Win32 rules drop trailing dots and spaces
// ("notes." names "notes") and turn device names in any folder into the device ("CON",
// "nul.txt", "COM1.log" read the console, nothing, a serial port). Empty for any other path.
std::wstring VerbatimForm(const std::wstring& path) {
  size_t names;
  std::wstring prefixed;
  if (path.size() >= 3 && path[1] == L':' && path[2] == L'\\' &&
      ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z'))) {
    names = 3;
    prefixed = std::wstring(kVerbatim) + path;
  } else if (path.starts_with(L"\\\\")) {
    const size_t server = path.find(L'\\', 2);
    if (server == std::wstring::npos || server == 2) return {};
    const size_t share = path.find(L'\\', server + 1);
    if (share == std::wstring::npos || share == server + 1) return {};
    names = share + 1;
    prefixed = std::wstring(kVerbatimUnc) + path.substr(2);
  } else {
    return {};
  }
  // Every name between separators; a single separator may end the path (a folder).
  for (size_t start = names; start < path.size();) {
    size_t end = path.find(L'\\', start);
    if (end == std::wstring::npos) end = path.size();
    const std::wstring_view name(path.data() + start, end - start);
    if (name.empty() || name == L"." || name == L"..") return {};
    start = end + 1;
  }
  return prefixed;
}

// The engine path in the system's spelling ("/" as "\"); `passedOn` when it is in "\\?\" or
// "\\.\" form already, which goes to the system as it is.
std::wstring SystemSpelling(std::u16string_view enginePath, bool& passedOn) {
  std::wstring path = WideOf(enginePath);
  passedOn = path.starts_with(kVerbatim) || path.starts_with(kDevice);
  if (!passedOn)
    for (wchar_t& c : path)
      if (c == L'/') c = L'\\';
  return path;
}

}  // namespace

std::wstring SystemPath(std::u16string_view enginePath) {
  if (enginePath.empty()) return {};
  bool passedOn = false;
  std::wstring path = SystemSpelling(enginePath, passedOn);
  if (passedOn) return path;
  if (std::wstring verbatim = VerbatimForm(path); !verbatim.empty()) return verbatim;
  return FullPath(enginePath);
}

std::wstring FullPath(std::u16string_view enginePath) {
  if (enginePath.empty()) return {};
  bool passedOn = false;
  std::wstring path = SystemSpelling(enginePath, passedOn);
  if (passedOn) return path;
  DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return path;
  std::wstring full(size, L'\0');
  for (;;) {
    const DWORD n = ::GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    if (n == 0) return path;
    if (n < size) {
      full.resize(n);
      break;
    }
    size = n;
    full.assign(size, L'\0');
  }
  if (full.size() < kLongPath) return full;
  if (full.starts_with(L"\\\\")) return std::wstring(kVerbatimUnc) + full.substr(2);
  return std::wstring(kVerbatim) + full;
}

std::u16string EngineFormOf(std::wstring_view systemPath) {
  if (systemPath.starts_with(kVerbatimUnc))
    return u"\\\\" + U16Of(systemPath.substr(kVerbatimUnc.size()));
  if (systemPath.starts_with(kVerbatim)) return U16Of(systemPath.substr(kVerbatim.size()));
  return U16Of(systemPath);
}

bool IsNotFound(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_NOT_READY: return true;
    default: return false;
  }
}

int ErrnoOf(DWORD error) {
  if (IsNotFound(error)) return ENOENT;
  switch (error) {
    case ERROR_CANT_RESOLVE_FILENAME: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_NETWORK_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_DELETE_PENDING: return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE: return EBUSY;
    case ERROR_WRITE_PROTECT: return EROFS;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_QUOTA_EXCEEDED: return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_DIRECTORY: return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
    case ERROR_NEGATIVE_SEEK: return EINVAL;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_NOT_SAME_DEVICE: return EXDEV;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA: return EPIPE;
    default: return EIO;
  }
}

std::string ErrorText(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND: return "The file does not exist.";
    case ERROR_PATH_NOT_FOUND: return "The folder does not exist.";
    case ERROR_INVALID_DRIVE: return "The drive does not exist.";
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME: return "The network path was not found.";
    case ERROR_NOT_READY: return "The device is not ready.";
    case ERROR_ACCESS_DENIED:
    case ERROR_NETWORK_ACCESS_DENIED: return "Access is denied.";
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return "The file is in use by another program.";
    case ERROR_WRITE_PROTECT: return "The medium is write-protected.";
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return "The file exists.";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return "There is not enough space on the disk.";
    case ERROR_DISK_QUOTA_EXCEEDED: return "The disk quota is exceeded.";
    case ERROR_FILENAME_EXCED_RANGE: return "The file name is too long.";
    case ERROR_DIRECTORY: return "The directory name is invalid.";
    case ERROR_INVALID_NAME: return "The file name is not valid.";
    case ERROR_DELETE_PENDING: return "The file is being deleted.";
    default: break;
  }
  char text[40];
  std::snprintf(text, sizeof text, "Windows error %lu.", static_cast<unsigned long>(error));
  return text;
}

THandle OpenForQuery(const std::wstring& systemPath) {
  if (systemPath.empty()) return THandle();
  // FILE_FLAG_BACKUP_SEMANTICS lets a folder be opened; without FILE_FLAG_OPEN_REPARSE_POINT a
  // link is followed to what it names.
  return THandle(::CreateFileW(systemPath.c_str(), FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

namespace {

// 100-ns intervals between 1601-01-01 and 1970-01-01.
constexpr int64_t kEpochDifference = 116444736000000000;

}  // namespace

int64_t UnixNanosecondsOf(const FILETIME& time) {
  const int64_t ticks =
      (static_cast<int64_t>(time.dwHighDateTime) << 32) | static_cast<int64_t>(time.dwLowDateTime);
  return (ticks - kEpochDifference) * 100;
}

FILETIME FileTimeOfUnixSeconds(int64_t unixSeconds) {
  const uint64_t ticks = static_cast<uint64_t>(unixSeconds * 10000000 + kEpochDifference);
  FILETIME time;
  time.dwLowDateTime = static_cast<DWORD>(ticks);
  time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return time;
}

}  // namespace win32
