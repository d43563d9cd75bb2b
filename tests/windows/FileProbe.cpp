// sv_win_file_probe.exe: what Windows itself reads from the files the Windows build delivers,
// for the packaging tests under Wine. One "name: value" a line, in UTF-8.
//   sv_win_file_probe.exe version FILE   the version resource's strings and the icons' count
//   sv_win_file_probe.exe link FILE.lnk  the target, arguments and description of a shortcut
#include <shlobj.h>
#include <shobjidl.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string Utf8(const wchar_t* text) {
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  if (!out.empty()) out.pop_back();
  return out;
}

int Version(const wchar_t* file) {
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(file, &ignored);
  std::printf("version-resource: %s\n", size > 0 ? "yes" : "no");
  if (size > 0) {
    std::vector<unsigned char> data(size);
    if (!::GetFileVersionInfoW(file, 0, size, data.data())) return 1;
    struct TTranslation {
      WORD Language;
      WORD CodePage;
    };
    TTranslation* translations = nullptr;
    UINT length = 0;
    if (::VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation",
                         reinterpret_cast<void**>(&translations), &length) &&
        length >= sizeof(TTranslation)) {
      std::printf("language: %04x\n", translations[0].Language);
      for (const wchar_t* name : {L"FileDescription", L"FileVersion", L"ProductName",
                                  L"ProductVersion", L"CompanyName", L"OriginalFilename"}) {
        wchar_t path[128];
        std::swprintf(path, 128, L"\\StringFileInfo\\%04x%04x\\%ls", translations[0].Language,
                      translations[0].CodePage, name);
        wchar_t* value = nullptr;
        UINT chars = 0;
        if (::VerQueryValueW(data.data(), path, reinterpret_cast<void**>(&value), &chars) &&
            value != nullptr) {
          std::printf("%s: %s\n", Utf8(name).c_str(), Utf8(value).c_str());
        }
      }
    }
    VS_FIXEDFILEINFO* fixed = nullptr;
    if (::VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) &&
        fixed != nullptr) {
      std::printf("file-version: %u.%u.%u.%u\n", HIWORD(fixed->dwFileVersionMS),
                  LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS),
                  LOWORD(fixed->dwFileVersionLS));
    }
  }
  std::printf("icons: %u\n", ::ExtractIconExW(file, -1, nullptr, nullptr, 0));
  return 0;
}

int Link(const wchar_t* file) {
  if (FAILED(::CoInitialize(nullptr))) return 1;
  IShellLinkW* link = nullptr;
  int status = 1;
  if (SUCCEEDED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void**>(&link)))) {
    IPersistFile* persist = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)))) {
      if (SUCCEEDED(persist->Load(file, STGM_READ))) {
        wchar_t text[MAX_PATH * 2] = {};
        if (SUCCEEDED(link->GetPath(text, MAX_PATH * 2, nullptr, SLGP_RAWPATH))) {
          std::printf("target: %s\n", Utf8(text).c_str());
        }
        text[0] = 0;
        link->GetArguments(text, MAX_PATH * 2);
        std::printf("arguments: %s\n", Utf8(text).c_str());
        text[0] = 0;
        link->GetDescription(text, MAX_PATH * 2);
        std::printf("description: %s\n", Utf8(text).c_str());
        status = 0;
      } else {
        std::puts("link: cannot load");
      }
      persist->Release();
    }
    link->Release();
  }
  ::CoUninitialize();
  return status;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && std::wstring(argv[1]) == L"version") return Version(argv[2]);
  if (argc == 3 && std::wstring(argv[1]) == L"link") return Link(argv[2]);
  std::fputs("usage: sv_win_file_probe version FILE | link FILE.lnk\n", stderr);
  return 2;
}
