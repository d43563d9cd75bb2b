// Delivery on Windows: the new file is written under a private name in the target's folder and
// moved onto the target with MoveFileExW, which replaces the target in one step
// (MOVEFILE_REPLACE_EXISTING) or, without it, fails when anything has that name.
//
// Where the system can (Windows 10 1809 and later on NTFS) the private file is marked delete-on-
// close (FileDispositionInfoEx) right after it is created, so a program killed at any moment
// leaves nothing behind; the mark is taken off just before the move. Elsewhere (older systems,
// other file systems, Wine) it is marked delete-pending instead (FileDispositionInfo), which the
// writing handle does not mind and which it takes off again just before the move; only where
// neither mark holds does every exit of the program remove the file, and a private name left by
// a killed program is removed by the next delivery to that target. A living writer holds a
// lock on a byte far beyond the end of its file (so its own reads and writes are not in the
// way); a private name whose lock can be taken belongs to no running program any more.
//
// Ctrl-C, Ctrl-Break, closing the console, logging off and shutting down end a console program
// without running its destructors. A console control handler therefore marks every file not
// yet delivered for deletion before the system's own handler ends the process, so that the
// file goes when the process's handles close. Delivery and the handler take one lock: a file
// is either renamed onto its target and no longer marked, or marked and never renamed.
#include "platform/Delivery.h"

#include "platform/win32/Win32.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "platform/DeliveryCommon.h"
#include "platform/Exceptions.h"
#include "platform/Text.h"

namespace {

// FileDispositionInfoEx and its flags, missing from older headers.
constexpr FILE_INFO_BY_HANDLE_CLASS kFileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
constexpr DWORD kDispositionDelete = 0x1;
constexpr DWORD kDispositionOnClose = 0x8;
struct TDispositionEx {
  DWORD Flags;
};

// How often a rename that a scanner or indexer holding the old file blocks is tried again.
constexpr int kRenameAttempts = 10;
constexpr DWORD kRenamePauseMs = 50;

std::string Quoted(const std::u16string& path) {
  return "\"" + U16ToUtf8(ShownHostPath(U16ToUtf8(path))) + "\"";
}

std::u16string FolderOf(const std::u16string& path) {
  const size_t slash = path.find_last_of(u"\\/");
  return slash == std::u16string::npos ? u"." : path.substr(0, slash + 1);
}

std::u16string NameOf(const std::u16string& path) {
  const size_t slash = path.find_last_of(u"\\/");
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

// A unique private name beside the target.
std::u16string PrivateNameFor(const std::u16string& folder, const std::u16string& name) {
  return folder + u"." + name + Utf8ToU16(PrivateNameSuffix());
}

// The byte a delivery file's writer keeps locked for the file's whole life.
constexpr DWORD kLockOffsetHigh = 0x40000000;

bool LockAsLiving(HANDLE handle) {
  OVERLAPPED at{};
  at.OffsetHigh = kLockOffsetHigh;
  return ::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
}

// Private names for this target that no living program holds are removed.
void RemoveStalePrivateNames(const std::u16string& folder, const std::u16string& name) {
  const std::wstring pattern = win32::SystemPath(folder + u"." + name + u".*.tmp");
  WIN32_FIND_DATAW data;
  HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                   nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const std::u16string entry = win32::U16Of(data.cFileName);
    if (!IsPrivateNameFor<char16_t>(entry, name)) continue;
    const std::wstring path = win32::SystemPath(folder + entry);
    bool stale = false;
    {
      const win32::THandle other(::CreateFileW(path.c_str(), GENERIC_READ,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                               nullptr, OPEN_EXISTING, 0, nullptr));
      stale = other.Valid() && LockAsLiving(other.Get());
    }
    if (stale) ::DeleteFileW(path.c_str());
  } while (::FindNextFileW(find, &data));
  ::FindClose(find);
}

// The files of this process that are not delivered yet, for the console control handler.
struct TPendingFiles {
  std::mutex Lock;
  std::vector<HANDLE> Handles;
  bool Ending = false;      // the process is being ended: nothing is delivered any more
  bool Installed = false;   // the handler is in place
};

TPendingFiles& Pending() {
  static TPendingFiles* pending = new TPendingFiles;  // never destroyed: the handler may run late
  return *pending;
}

bool SetDeletePending(HANDLE handle, bool pending) {
  FILE_DISPOSITION_INFO disposition{static_cast<BOOLEAN>(pending ? TRUE : FALSE)};
  return ::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                      sizeof disposition) != 0;
}

void MarkForDeletion(HANDLE handle) { SetDeletePending(handle, true); }

BOOL WINAPI RemovePendingFiles(DWORD /*event*/) {
  TPendingFiles& pending = Pending();
  const std::lock_guard lock(pending.Lock);
  pending.Ending = true;
  for (const HANDLE handle : pending.Handles) MarkForDeletion(handle);
  return FALSE;  // the next handler, finally the system's, ends the program
}

void AddPending(HANDLE handle) {
  TPendingFiles& pending = Pending();
  const std::lock_guard lock(pending.Lock);
  if (!pending.Installed) pending.Installed = ::SetConsoleCtrlHandler(RemovePendingFiles, TRUE);
  pending.Handles.push_back(handle);
  if (pending.Ending) MarkForDeletion(handle);
}

void RemovePending(HANDLE handle) {
  TPendingFiles& pending = Pending();
  const std::lock_guard lock(pending.Lock);
  std::erase(pending.Handles, handle);
}

bool SetDispositionEx(HANDLE handle, DWORD flags) {
  TDispositionEx disposition{flags};
  return ::SetFileInformationByHandle(handle, kFileDispositionInfoEx, &disposition,
                                      sizeof disposition) != 0;
}

// The delivery file's stream: its write and resize failures name the target file, and a write
// goes on after a short write until everything is written or the system says why it cannot
// (WriteWhole).
class TDeliveryStream final : public TFileStream {
 public:
  TDeliveryStream(HANDLE handle, std::u16string target)
      : TFileStream(handle, target), FTarget(std::move(target)) {}

  int64_t Write(const void* buffer, int64_t count) override {
    return WriteWhole(buffer, count, [this](const uint8_t* bytes, size_t size) {
      OVERLAPPED at{};
      at.Offset = static_cast<DWORD>(FPosition);
      at.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(FPosition) >> 32);
      DWORD done = 0;
      if (!::WriteFile(FHandle, bytes, static_cast<DWORD>(size), &done, &at))
        Fail(::GetLastError());
      if (done == 0) Fail(ERROR_DISK_FULL);
      FPosition += done;
      return static_cast<size_t>(done);
    });
  }
  void SetSize(int64_t newSize) override {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = newSize;
    if (!::SetFileInformationByHandle(FHandle, FileEndOfFileInfo, &end, sizeof end))
      Fail(::GetLastError());
    if (FPosition > newSize) FPosition = newSize;
  }

 private:
  [[noreturn]] void Fail(DWORD error) const {
    throw EWriteError("Cannot write " + Quoted(FTarget) + ": " + win32::ErrorText(error));
  }

  std::u16string FTarget;
};

}  // namespace

TDeliveryFile::TDeliveryFile(const std::u16string& target) : FTarget(target) {
  const std::wstring systemTarget = win32::SystemPath(target);
  if (systemTarget.empty() || systemTarget.back() == L'\\')
    throw EFCreateError("Cannot create file " + Quoted(target) + ". " +
                        win32::ErrorText(ERROR_INVALID_NAME));
  const std::u16string full = win32::EngineFormOf(systemTarget);
  FHostTarget = U16ToUtf8(full);
  const std::u16string folder = FolderOf(full);
  FHostFolder = U16ToUtf8(folder);

  HANDLE handle = INVALID_HANDLE_VALUE;
  std::u16string privateName;
  DWORD error = ERROR_FILE_EXISTS;
  for (int attempt = 0; attempt < 8 && handle == INVALID_HANDLE_VALUE; ++attempt) {
    privateName = PrivateNameFor(folder, NameOf(full));
    // Deletion is shared so that the file can be moved onto the target while it is open.
    handle = ::CreateFileW(win32::SystemPath(privateName).c_str(),
                           GENERIC_READ | GENERIC_WRITE | DELETE,
                           FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      error = ::GetLastError();
      if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
    }
  }
  if (handle == INVALID_HANDLE_VALUE)
    throw EFCreateError("Cannot create file " + Quoted(full) + ". " + win32::ErrorText(error));
  LockAsLiving(handle);
  // Delete-on-close where the system can take the mark off again; else the name is ours to
  // remove.
  FDeleteOnClose = SetDispositionEx(handle, kDispositionDelete | kDispositionOnClose);
  if (!FDeleteOnClose) FDeletePending = SetDeletePending(handle, true);
  FPrivatePath = privateName;
  AddPending(handle);
  FStream = std::make_unique<TDeliveryStream>(handle, full);
  TFileState state;
  if (FileStateOf(*FStream, state)) FIdentity = state.Identity;
}

TDeliveryFile::~TDeliveryFile() {
  if (FDelivered || !FStream) return;
  RemovePending(FStream->Handle());
  // The handle has the right to delete: the file goes when it is closed.
  if (!FDeleteOnClose) MarkForDeletion(FStream->Handle());
}

void TDeliveryFile::DeliverAs(bool replace, const TNameState* expected) {
  SvAssert(!FDelivered && FStream, "TDeliveryFile::Deliver: delivered already");
  const HANDLE handle = FStream->Handle();
  const std::u16string target = Utf8ToU16(FHostTarget);
  auto fail = [&](DWORD error, const char* what) {
    throw EFCreateError("Cannot create file " + Quoted(target) + ". " +
                        (what[0] ? std::string(what) : win32::ErrorText(error)));
  };

  // A replaced file passes its attributes on (hidden, system, archive); a new file is a plain
  // one. The private file's hidden and temporary marks go either way.
  DWORD attributes = FILE_ATTRIBUTE_ARCHIVE;
  if (replace) {
    const DWORD old = ::GetFileAttributesW(win32::SystemPath(target).c_str());
    // The system refuses to replace a read-only file (some file systems let it happen): it is
    // refused here in every case, and the old file stays.
    if (old != INVALID_FILE_ATTRIBUTES && (old & FILE_ATTRIBUTE_READONLY))
      fail(ERROR_ACCESS_DENIED, "The file is read-only.");
    if (old != INVALID_FILE_ATTRIBUTES && !(old & FILE_ATTRIBUTE_DIRECTORY) &&
        !(old & FILE_ATTRIBUTE_REPARSE_POINT))
      attributes = old & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                          FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
  }
  FILE_BASIC_INFO basic{};
  basic.FileAttributes = attributes;
  if (!::SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic))
    fail(::GetLastError(), "");
  if (!::FlushFileBuffers(handle)) fail(::GetLastError(), "");
  RemoveStalePrivateNames(Utf8ToU16(FHostFolder), NameOf(target));

  // From here to the rename the console control handler waits: an interrupted program leaves
  // either the old target and no private file, or the new target.
  TPendingFiles& pending = Pending();
  std::unique_lock lock(pending.Lock);
  if (pending.Ending) fail(ERROR_OPERATION_ABORTED, "");
  if (FDeleteOnClose && !SetDispositionEx(handle, kDispositionOnClose)) fail(::GetLastError(), "");
  if (FDeletePending && !SetDeletePending(handle, false)) fail(::GetLastError(), "");
  const std::wstring systemTarget = win32::SystemPath(target);
  const DWORD moveFlags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
  // The name still holds what was noted when the run began. Checked right before each move,
  // which Windows cannot make conditional: a file another program moves onto the name between
  // the check (its query handle closed again) and the move is replaced all the same.
  bool renamed = false;
  DWORD error = 0;
  for (int attempt = 0; attempt < kRenameAttempts && !renamed; ++attempt) {
    if (expected && replace && NameStateOf(target) != *expected) {
      if (FDeleteOnClose) SetDispositionEx(handle, kDispositionDelete | kDispositionOnClose);
      fail(0, kTargetChangedMeanwhile);
    }
    renamed =
        ::MoveFileExW(win32::SystemPath(FPrivatePath).c_str(), systemTarget.c_str(), moveFlags) != 0;
    if (renamed) break;
    error = ::GetLastError();
    // A scanner or an indexer may hold the old file for a moment.
    if (error != ERROR_SHARING_VIOLATION && (error != ERROR_ACCESS_DENIED || !replace)) break;
    ::Sleep(kRenamePauseMs);
  }
  if (!renamed) {
    if (FDeleteOnClose) SetDispositionEx(handle, kDispositionDelete | kDispositionOnClose);
    if (FDeletePending) SetDeletePending(handle, true);
    if (!replace && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS))
      fail(error, "A file of that name appeared meanwhile.");
    fail(error, "");
  }
  FDelivered = true;
  std::erase(pending.Handles, handle);
}

bool NameExists(const std::u16string& path) {
  const std::wstring system = win32::SystemPath(path);
  return !system.empty() && ::GetFileAttributesW(system.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string ShownFileName(const std::u16string& path) {
  return U16ToUtf8(ShownHostPath(U16ToUtf8(path)));
}
