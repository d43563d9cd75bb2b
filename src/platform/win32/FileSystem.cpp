// Files and folders of a Windows host: existence tests and attribute data with links followed,
// what is at a path and why nothing usable is, the folder search with its attribute filter
// (FindFirstFileExW), and the listing of one folder for the walk through a tree (FolderWalk.cpp),
// whose loops through links end by file identity. Hidden means the hidden attribute here; names
// beginning with "." are files like any other.
#include "platform/FileSystem.h"

#include "platform/win32/Win32.h"

#include <atomic>
#include <cerrno>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>

#include "platform/Exceptions.h"
#include "platform/FileSystemHost.h"
#include "platform/Text.h"

using win32::SystemPath;
using win32::THandle;

namespace {

// The attribute bits the engine knows; the others (compressed, sparse, ...) say nothing to it.
constexpr DWORD kKnownAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                   FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY |
                                   FILE_ATTRIBUTE_ARCHIVE;
constexpr DWORD kSettableAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                      FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

struct TEntryInfo {
  DWORD Attributes = 0;  // all bits, of the entry a link leads to
  int64_t Size = 0;
  FILETIME Modified{};
  bool HasIdentity = false;
  uint64_t Volume = 0;
  uint64_t Index = 0;
};

// An identity for a folder whose own could not be read: unique, so the folder is not taken
// for one already entered (its loops through links are then found one level later, by the
// folders inside it).
std::pair<uint64_t, uint64_t> UniqueIdentity() {
  static std::atomic<uint64_t> next{1};
  return {~uint64_t{0}, next++};
}

bool InfoByHandle(HANDLE handle, TEntryInfo& info) {
  BY_HANDLE_FILE_INFORMATION data;
  if (!::GetFileInformationByHandle(handle, &data)) return false;
  info.Attributes = data.dwFileAttributes;
  info.Size = (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  info.Modified = data.ftLastWriteTime;
  info.HasIdentity = true;
  info.Volume = data.dwVolumeSerialNumber;
  info.Index = (static_cast<uint64_t>(data.nFileIndexHigh) << 32) | data.nFileIndexLow;
  return true;
}

// The entry at a system path, links followed; nothing when there is none (a dangling link
// included). `withIdentity` opens the entry to learn its identity; without it an entry that is
// not a link is answered from its attribute data alone.
std::optional<TEntryInfo> QueryEntry(const std::wstring& path, bool withIdentity) {
  if (path.empty()) return std::nullopt;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  TEntryInfo info;
  info.Attributes = data.dwFileAttributes;
  info.Size = (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  info.Modified = data.ftLastWriteTime;
  const bool link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  if (!link && !withIdentity) return info;
  const THandle handle = win32::OpenForQuery(path);
  if (handle.Valid() && InfoByHandle(handle.Get(), info)) return info;
  if (link) return std::nullopt;  // leads nowhere
  return info;
}

bool IsDirectory(const TEntryInfo& info) { return (info.Attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

uint32_t EngineAttributes(DWORD attributes) { return attributes & kKnownAttributes; }

// A name holding half a surrogate pair can be opened but not stored in any archive name. A
// name holding ":" (Windows never lists one, but a folder that Wine or a network share shows
// from another system may) would lose its head to the drive rule of stored names, "a:b.txt"
// being stored as "b.txt".
bool Addressable(std::u16string_view name) {
  return !HasEscapedBytes(name) && name.find(u':') == std::u16string_view::npos;
}

std::wstring Join(const std::wstring& folder, std::wstring_view name) {
  std::wstring path = folder;
  if (!path.empty() && path.back() != L'\\') path += L'\\';
  path += name;
  return path;
}

// One folder search: calls `take` for every entry but "." and "..".
template <class Take>
bool ForEachEntry(const std::wstring& pattern, bool directoriesOnly, DWORD& error, Take take) {
  WIN32_FIND_DATAW data;
  HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoStandard, &data,
                                   directoriesOnly ? FindExSearchLimitToDirectories
                                                   : FindExSearchNameMatch,
                                   nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) {
    error = ::GetLastError();
    // A folder without entries (a drive's empty root has not even "." and "..").
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES;
  }
  do {
    const std::wstring_view name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    take(data);
  } while (::FindNextFileW(find, &data));
  error = ::GetLastError();
  ::FindClose(find);
  return error == ERROR_NO_MORE_FILES;
}

std::string ShownPath(const std::wstring& path) {
  return U16ToUtf8(win32::EngineFormOf(path));
}

}  // namespace

bool FileExists(const std::u16string& path) {
  const std::optional<TEntryInfo> info = QueryEntry(SystemPath(path), false);
  return info && !IsDirectory(*info);
}

bool DirectoryExists(const std::u16string& path) {
  const std::optional<TEntryInfo> info = QueryEntry(SystemPath(path), false);
  return info && IsDirectory(*info);
}

bool DeleteFile(const std::u16string& path) {
  const std::wstring system = SystemPath(path);
  return !system.empty() && ::DeleteFileW(system.c_str());
}

void CreateDir(const std::u16string& path) {
  const std::wstring system = SystemPath(path);
  if (system.empty() || !::CreateDirectoryW(system.c_str(), nullptr)) {
    const DWORD error = system.empty() ? ERROR_PATH_NOT_FOUND : ::GetLastError();
    throw EInOutError(win32::ErrnoOf(error), "Cannot create directory \"" + U16ToUtf8(path) + "\"");
  }
}

bool GetFileAttributeData(const std::u16string& path, TFileAttributeData& data) {
  const std::optional<TEntryInfo> info = QueryEntry(SystemPath(path), true);
  if (!info) return false;
  data.Attributes = EngineAttributes(info->Attributes);
  const bool directory = IsDirectory(*info);
  data.Size = directory ? 0 : info->Size;
  data.ModifiedUnix = win32::UnixNanosecondsOf(info->Modified) / 1000000000;
  // The POSIX mode an archiver on Windows gives an entry: a folder or a file, writable by its
  // owner unless it is read-only.
  uint32_t mode = directory ? 0040755 : 0100644;
  if (info->Attributes & FILE_ATTRIBUTE_READONLY) mode &= ~0222u;
  data.Mode = mode;
  if (info->HasIdentity) {
    data.Device = info->Volume;
    data.Inode = info->Index;
  } else {
    std::tie(data.Device, data.Inode) = UniqueIdentity();
  }
  return true;
}

bool DescribeOpenedFile(TFileStream& file, const std::u16string& path, TFileAttributeData& data,
                        TFileState& state, bool& stateKnown) {
  // The attributes come from the path's own query (the hidden and system bits, the identity of
  // a file system without file IDs), the state from the open handle.
  stateKnown = false;
  if (!GetFileAttributeData(path, data)) return false;
  stateKnown = FileStateOf(file, state);
  return true;
}

bool SetFileModified(const std::u16string& path, int64_t unixSeconds) {
  const std::wstring system = SystemPath(path);
  if (system.empty()) return false;
  const THandle handle(::CreateFileW(system.c_str(), FILE_WRITE_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  const FILETIME time = win32::FileTimeOfUnixSeconds(unixSeconds);
  return handle.Valid() && ::SetFileTime(handle.Get(), nullptr, nullptr, &time);
}

bool SetFileAttributes(const std::u16string& path, uint32_t attributes) {
  const std::wstring system = SystemPath(path);
  if (system.empty()) return false;
  const DWORD current = ::GetFileAttributesW(system.c_str());
  if (current == INVALID_FILE_ATTRIBUTES) return false;
  DWORD wanted = (current & ~kSettableAttributes) | (attributes & kSettableAttributes);
  if (wanted == 0) wanted = FILE_ATTRIBUTE_NORMAL;
  return wanted == current || ::SetFileAttributesW(system.c_str(), wanted);
}

std::vector<TSearchRec> FindEntries(const std::u16string& mask, uint32_t attr,
                                    std::vector<std::string>* unaddressable, TSearchDetail detail) {
  std::vector<TSearchRec> found;
  std::u16string folder, name;
  SplitMask(mask, u"\\/:", folder, name);
  if (name.empty() || name == u"." || name == u"..") return found;

  // "C:" alone is the current folder of drive C; SystemPath makes it a full path.
  const std::wstring systemFolder = SystemPath(folder.empty() ? u"." : folder);
  // Wildcard masks list the whole folder (the caller matches the names itself, without the
  // short 8.3 names that the system's own matching also tries); a plain name is looked up as
  // itself and comes back as the folder spells it.
  const std::wstring pattern = Join(systemFolder, HasWildcards(name) ? L"*" : win32::WideOf(name));
  const bool full = detail == TSearchDetail::Full;
  DWORD error = 0;
  ForEachEntry(pattern, false, error, [&](const WIN32_FIND_DATAW& data) {
    const std::wstring entryPath = Join(systemFolder, data.cFileName);
    DWORD attributes = data.dwFileAttributes;
    TEntryInfo info;
    bool haveIdentity = false;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      const std::optional<TEntryInfo> target = QueryEntry(entryPath, true);
      if (!target) return;  // a link that leads nowhere does not exist
      info = *target;
      attributes = info.Attributes;
      haveIdentity = info.HasIdentity;
    }
    const uint32_t engineAttributes = EngineAttributes(attributes);
    if (!PassesFilter(engineAttributes, attr)) return;
    const std::u16string entryName = win32::U16Of(data.cFileName);
    const bool directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (!Addressable(entryName)) {
      if (unaddressable) unaddressable->push_back(ShownPath(entryPath) + (directory ? "\\" : ""));
      return;
    }
    if (!haveIdentity && (full || directory)) {
      if (const std::optional<TEntryInfo> queried = QueryEntry(entryPath, true)) {
        info = *queried;
        haveIdentity = info.HasIdentity;
      }
    }
    TSearchRec rec;
    rec.Name = entryName;
    rec.ShortName = data.cAlternateFileName[0] ? win32::U16Of(data.cAlternateFileName) : entryName;
    rec.Attr = engineAttributes;
    if (haveIdentity) {
      rec.Device = info.Volume;
      rec.Inode = info.Index;
    } else if (full || directory) {
      std::tie(rec.Device, rec.Inode) = UniqueIdentity();
    }
    found.push_back(std::move(rec));
  });
  return found;
}

namespace {

// What is at a system path whose attributes could not be read, from the system's error code.
TPathProbe ProbeFailure(DWORD error) {
  TPathProbe probe;
  probe.Error = win32::ErrnoOf(error);
  if (win32::IsNotFound(error)) {
    probe.State = TPathState::Missing;
    return probe;
  }
  switch (error) {
    // A name the system cannot take, or a file where a folder must be: nothing of that name.
    case ERROR_INVALID_NAME:
    case ERROR_DIRECTORY: probe.State = TPathState::Missing; break;
    case ERROR_ACCESS_DENIED:
    case ERROR_NETWORK_ACCESS_DENIED: probe.State = TPathState::PermissionDenied; break;
    case ERROR_FILENAME_EXCED_RANGE: probe.State = TPathState::TooLong; break;
    // Reparse points that lead back to themselves: the system gives up resolving the name.
    case ERROR_CANT_RESOLVE_FILENAME: probe.State = TPathState::LinkLoop; break;
    default: probe.State = TPathState::Unreachable; break;
  }
  return probe;
}

// A link (reparse point) that could not be followed: round in a circle, or nowhere.
TPathState BrokenLinkState(DWORD error) {
  return error == ERROR_CANT_RESOLVE_FILENAME ? TPathState::LinkLoop : TPathState::DanglingLink;
}

}  // namespace

TPathProbe ProbePath(const std::u16string& path) {
  const std::wstring system = SystemPath(path);
  if (system.empty()) return {};
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(system.c_str(), GetFileExInfoStandard, &data))
    return ProbeFailure(::GetLastError());
  DWORD attributes = data.dwFileAttributes;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    const THandle handle = win32::OpenForQuery(system);
    if (!handle.Valid()) {
      const DWORD error = ::GetLastError();
      TPathProbe probe = ProbeFailure(error);
      if (probe.State == TPathState::Missing || probe.State == TPathState::LinkLoop) {
        probe.State = BrokenLinkState(error);
      }
      return probe;
    }
    TEntryInfo info;
    if (InfoByHandle(handle.Get(), info)) attributes = info.Attributes;
  }
  TPathProbe probe;
  probe.State = (attributes & FILE_ATTRIBUTE_DIRECTORY) ? TPathState::Directory : TPathState::File;
  probe.Attributes = EngineAttributes(attributes);
  return probe;
}

int ReadOpenError(const std::u16string& path) {
  const std::wstring system = SystemPath(path);
  if (system.empty()) return ENOENT;
  const THandle handle(::CreateFileW(system.c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (handle.Valid()) return 0;
  return win32::ErrnoOf(::GetLastError());
}

TWalkStart HostWalkStart(const std::u16string& dir) {
  TWalkStart start;
  start.Path = SystemPath(dir);
  start.Engine = dir;
  std::u16string& engine = start.Engine;
  while (engine.size() > 1 && (engine.back() == u'\\' || engine.back() == u'/') &&
         engine[engine.size() - 2] != u':')
    engine.pop_back();
  const std::optional<TEntryInfo> root = QueryEntry(start.Path, true);
  if (!root || !IsDirectory(*root)) {
    const TPathProbe probe = ProbePath(dir);
    int error = probe.Error;
    if (error == 0) error = probe.State == TPathState::File ? ENOTDIR : ENOENT;
    std::string shown = U16ToUtf8(engine);
    if (shown.empty() || shown.back() != '\\') shown += '\\';
    start.Failure = TPassedOver{std::move(shown), TPassedOverKind::Unlistable, error};
    return start;
  }
  if (root->HasIdentity) start.Identity = TFolderIdentity{root->Volume, root->Index};
  return start;
}

std::string HostShownFolder(const THostFolderPath&, const std::u16string& engine) {
  return U16ToUtf8(engine);
}

struct THostFolderListing::TImpl {
  std::wstring Path;
  HANDLE Find = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAW Data;  // the entry Next gives next, while Find is open
  int Error = 0;

  ~TImpl() { Close(); }
  void Close() {
    if (Find != INVALID_HANDLE_VALUE) ::FindClose(Find);
    Find = INVALID_HANDLE_VALUE;
  }
  // What the walk makes of the entry in Data; false for a file that a search takes.
  bool Classify(TWalkEntry& entry);
};

THostFolderListing::THostFolderListing(const THostFolderPath& path)
    : FImpl(std::make_unique<TImpl>()) {
  FImpl->Path = path;
  FImpl->Find = ::FindFirstFileExW(Join(path, L"*").c_str(), FindExInfoStandard, &FImpl->Data,
                                   FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (FImpl->Find == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    // A folder without entries (a drive's empty root has not even "." and "..").
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_NO_MORE_FILES)
      FImpl->Error = win32::ErrnoOf(error);
  }
}

THostFolderListing::~THostFolderListing() = default;

int THostFolderListing::Error() const { return FImpl->Error; }

std::optional<TFolderIdentity> THostFolderListing::Identity() const { return std::nullopt; }

bool THostFolderListing::Next(TWalkEntry& entry) {
  TImpl& impl = *FImpl;
  while (impl.Find != INVALID_HANDLE_VALUE) {
    const std::wstring_view name = impl.Data.cFileName;
    const bool given = name != L"." && name != L".." && impl.Classify(entry);
    if (!::FindNextFileW(impl.Find, &impl.Data)) {
      const DWORD error = ::GetLastError();
      if (error != ERROR_NO_MORE_FILES) impl.Error = win32::ErrnoOf(error);
      impl.Close();
    }
    if (given) return true;
  }
  return false;
}

bool THostFolderListing::TImpl::Classify(TWalkEntry& entry) {
  std::wstring path = Join(Path, Data.cFileName);
  std::string shown = ShownPath(path);
  DWORD attributes = Data.dwFileAttributes;
  std::optional<TEntryInfo> info;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    // The link's target decides what the entry is.
    const THandle handle = win32::OpenForQuery(path);
    const DWORD openError = handle.Valid() ? 0 : ::GetLastError();
    TEntryInfo target;
    if (!handle.Valid() || !InfoByHandle(handle.Get(), target)) {
      if (attributes & FILE_ATTRIBUTE_HIDDEN) {
        entry.Passed = TPassedOver{std::move(shown), TPassedOverKind::Hidden};
      } else if (BrokenLinkState(openError) == TPathState::LinkLoop) {
        entry.Passed = TPassedOver{std::move(shown), TPassedOverKind::LinkLoop, ELOOP};
      } else {
        entry.Passed = TPassedOver{std::move(shown), TPassedOverKind::DanglingLink, ENOENT};
      }
      return true;
    }
    info = target;
    attributes = target.Attributes;
  }
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    // Hidden and system files are what a search without those attributes leaves out.
    if (attributes & FILE_ATTRIBUTE_HIDDEN) {
      entry.Passed = TPassedOver{std::move(shown), TPassedOverKind::Hidden};
      return true;
    }
    if (attributes & FILE_ATTRIBUTE_SYSTEM) {
      entry.Passed = TPassedOver{std::move(shown), TPassedOverKind::Special};
      return true;
    }
    return false;
  }
  if (!info) info = QueryEntry(path, true);
  if (!info) {
    entry.Passed = TPassedOver{std::move(shown) + "\\", TPassedOverKind::Unreachable,
                               win32::ErrnoOf(::GetLastError())};
    return true;
  }
  entry.Identity =
      info->HasIdentity ? TFolderIdentity{info->Volume, info->Index} : UniqueIdentity();
  const std::u16string name = win32::U16Of(Data.cFileName);
  if (Addressable(name)) entry.Name = name;
  entry.Shown = std::move(shown);
  entry.Path = std::move(path);
  return true;
}

std::u16string GetCurrentDir() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (n == 0) return {};
    if (n < buffer.size()) {
      buffer.resize(n);
      break;
    }
    buffer.assign(n, L'\0');
  }
  std::u16string dir = win32::EngineFormOf(buffer);
  // "C:\" keeps its separator ("C:" alone would name the drive's current folder).
  while (dir.size() > 1 && dir.back() == u'\\' && dir[dir.size() - 2] != u':') dir.pop_back();
  return dir;
}

std::u16string ExecutableDirectory() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return GetCurrentDir() + u"\\";
    if (n < buffer.size()) {
      buffer.resize(n);
      break;
    }
    buffer.assign(buffer.size() * 2, L'\0');
  }
  buffer.resize(buffer.rfind(L'\\') + 1);
  return win32::EngineFormOf(buffer);
}

std::string SystemFileReason() { return "system files are not added"; }

bool SystemFilesLeftOutByRule() { return true; }

bool SizeIsMadeUp(const std::u16string&) { return false; }

int64_t DiskFreeSpace(const std::u16string& path) {
  std::wstring system = SystemPath(path.empty() ? u"." : path);
  ULARGE_INTEGER available;
  if (::GetDiskFreeSpaceExW(system.c_str(), &available, nullptr, nullptr))
    return static_cast<int64_t>(available.QuadPart);
  // The path itself may not exist yet (a file about to be written): ask its folder.
  const size_t slash = system.rfind(L'\\');
  if (slash == std::wstring::npos) return -1;
  system.resize(slash + 1);
  if (::GetDiskFreeSpaceExW(system.c_str(), &available, nullptr, nullptr))
    return static_cast<int64_t>(available.QuadPart);
  return -1;
}
