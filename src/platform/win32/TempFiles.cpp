// Temporary folder and private temporary files on Windows. A private file is opened without
// sharing and with FILE_FLAG_DELETE_ON_CLOSE: nobody else can open it, and the system removes
// it when it is closed, also when the process is killed.
#include "platform/TempFiles.h"

#include "platform/win32/Win32.h"

#include <cstdio>

#include "platform/Exceptions.h"
#include "platform/Random.h"
#include "platform/Text.h"

namespace {

std::u16string WithSeparator(std::u16string dir) {
  if (dir.empty() || dir.back() != u'\\') dir += u'\\';
  return dir;
}

std::u16string SystemTempDirectory() {
  wchar_t buffer[MAX_PATH + 2];
  const DWORD n = ::GetTempPathW(MAX_PATH + 2, buffer);
  if (n == 0 || n > MAX_PATH + 1) return u"C:\\Windows\\Temp\\";
  return WithSeparator(win32::EngineFormOf(std::wstring_view(buffer, n)));
}

bool IsDirectory(const std::u16string& dir) {
  const std::wstring system = win32::SystemPath(dir);
  if (system.empty()) return false;
  const DWORD attributes = ::GetFileAttributesW(system.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The folder for a temporary file: `dir` when it names an existing folder, else the
// temporary folder; with a trailing "\".
std::u16string ChosenDirectory(const std::u16string& dir) {
  return IsDirectory(dir) ? WithSeparator(dir) : SystemTempDirectory();
}

// "<dir><prefix><16 random hex digits>.tmp".
std::u16string UniqueName(const std::u16string& dir, const char* prefix) {
  uint64_t r;
  SecureRandomBytes(&r, sizeof r);
  char tail[24];
  std::snprintf(tail, sizeof tail, "%016llx.tmp", static_cast<unsigned long long>(r));
  return dir + Utf8ToU16(prefix) + Utf8ToU16(tail);
}

// Creates a new file under a fresh unique name; the handle and the name, or an invalid handle
// with the error of the last attempt.
win32::THandle CreateUnique(const std::u16string& dir, const char* prefix, DWORD share,
                            DWORD flags, std::u16string& name, DWORD& error) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    name = UniqueName(dir, prefix);
    win32::THandle handle(::CreateFileW(win32::SystemPath(name).c_str(),
                                        GENERIC_READ | GENERIC_WRITE | DELETE, share, nullptr,
                                        CREATE_NEW, flags, nullptr));
    if (handle.Valid()) return handle;
    error = ::GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
  }
  return win32::THandle();
}

}  // namespace

std::u16string TempDirectoryPath() { return SystemTempDirectory(); }

std::unique_ptr<TFileStream> CreatePrivateTempFile(const std::u16string& dir, const char* prefix) {
  std::u16string name;
  DWORD error = 0;
  win32::THandle handle =
      CreateUnique(ChosenDirectory(dir), prefix, 0,
                   FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE,
                   name, error);
  if (!handle.Valid())
    throw EFCreateError("Cannot create file \"" + U16ToUtf8(name) + "\". " +
                        win32::ErrorText(error));
  return AdoptFileStream(handle.Release(), name);
}

std::u16string CreateNamedTempFile(const std::u16string& dir, const char* prefix) {
  std::u16string name;
  DWORD error = 0;
  win32::THandle handle = CreateUnique(ChosenDirectory(dir), prefix, FILE_SHARE_READ,
                                       FILE_ATTRIBUTE_NORMAL, name, error);
  if (!handle.Valid()) return {};
  return name;
}
