// A private temporary folder per test in the Windows temporary folder, made, filled and removed
// with plain Win32 calls (so the code under test is checked against the real file system, not
// against itself). Fixture paths always carry the "\\?\" prefix, so long paths need no care.
#pragma once

#include <windows.h>

#include <bcrypt.h>

// windows.h maps these names to their ...W functions; the platform has functions of its own
// with these names, and the tests call the ...W functions by their full names.
#undef DeleteFile
#undef SetFileAttributes
#undef GetCurrentDirectory

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace win_test {

inline std::wstring Wide(const std::u16string& s) { return std::wstring(s.begin(), s.end()); }
inline std::u16string U16(const std::wstring& s) { return std::u16string(s.begin(), s.end()); }

class TempFolder {
 public:
  TempFolder() {
    wchar_t temp[MAX_PATH + 1];
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, temp);
    unsigned long long r = 0;
    ::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&r), sizeof r,
                      BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    wchar_t name[40];
    std::swprintf(name, 40, L"sorvane-test-%016llx", r);
    FRoot = std::wstring(temp, n) + name;
    if (!::CreateDirectoryW(Path().c_str(), nullptr)) throw std::runtime_error("no test folder");
  }
  ~TempFolder() { Remove(Path()); }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // The engine form of the folder or of `rel` inside it (a plain Windows path).
  std::u16string Engine(const std::wstring& rel = L"") const {
    return U16(rel.empty() ? FRoot : FRoot + L"\\" + rel);
  }
  // The same path with the "\\?\" prefix.
  std::wstring Path(const std::wstring& rel = L"") const {
    return L"\\\\?\\" + (rel.empty() ? FRoot : FRoot + L"\\" + rel);
  }

  void File(const std::wstring& rel, const std::string& content = "", DWORD attributes = 0) const {
    const HANDLE h = ::CreateFileW(Path(rel).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create a fixture file");
    DWORD written = 0;
    const bool ok = content.empty() ||
                    (::WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &written,
                                 nullptr) &&
                     written == content.size());
    ::CloseHandle(h);
    if (!ok) throw std::runtime_error("cannot write a fixture file");
    if (attributes != 0) SetAttributes(rel, attributes);
  }
  void Dir(const std::wstring& rel, DWORD attributes = 0) const {
    if (!::CreateDirectoryW(Path(rel).c_str(), nullptr))
      throw std::runtime_error("cannot create a fixture folder");
    if (attributes != 0) SetAttributes(rel, attributes | FILE_ATTRIBUTE_DIRECTORY);
  }
  void SetAttributes(const std::wstring& rel, DWORD attributes) const {
    if (!::SetFileAttributesW(Path(rel).c_str(), attributes))
      throw std::runtime_error("cannot set fixture attributes");
  }
  DWORD Attributes(const std::wstring& rel) const { return ::GetFileAttributesW(Path(rel).c_str()); }
  bool Exists(const std::wstring& rel) const { return Attributes(rel) != INVALID_FILE_ATTRIBUTES; }

  std::string Read(const std::wstring& rel) const {
    const HANDLE h = ::CreateFileW(Path(rel).c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "<missing>";
    std::string content;
    char buffer[65536];
    DWORD n = 0;
    while (::ReadFile(h, buffer, sizeof buffer, &n, nullptr) && n > 0) content.append(buffer, n);
    ::CloseHandle(h);
    return content;
  }

  // The names in a folder (not "." and ".."), as the system lists them.
  std::vector<std::wstring> Names(const std::wstring& rel = L"") const {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    const HANDLE find = ::FindFirstFileW((Path(rel) + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
      const std::wstring name = data.cFileName;
      if (name != L"." && name != L"..") names.push_back(name);
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
    return names;
  }

 private:
  static void Remove(const std::wstring& path) {
    ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    WIN32_FIND_DATAW data;
    const HANDLE find = ::FindFirstFileW((path + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring child = path + L"\\" + name;
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
            !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
          Remove(child);
        } else {
          ::SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
          if (!::DeleteFileW(child.c_str())) ::RemoveDirectoryW(child.c_str());
        }
      } while (::FindNextFileW(find, &data));
      ::FindClose(find);
    }
    ::RemoveDirectoryW(path.c_str());
  }

  std::wstring FRoot;  // full path without the prefix
};

}  // namespace win_test
