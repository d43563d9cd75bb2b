// sv_win_clipboard_probe.exe: prints what the clipboard holds, for the window test under Wine:
// the text (UTF-8, one line) and, one a line, each format that keeps a secret out of the
// clipboard history and the cloud clipboard with its DWORD value ("absent" when missing).
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string Utf8(const wchar_t* text) {
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  if (!out.empty()) out.pop_back();
  return out;
}

}  // namespace

int main() {
  if (!::OpenClipboard(nullptr)) {
    std::puts("clipboard: cannot open");
    return 1;
  }
  std::string text = "<none>";
  if (HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* held = static_cast<const wchar_t*>(::GlobalLock(data))) {
      text = Utf8(held);
      ::GlobalUnlock(data);
    }
  }
  std::printf("text: %s\n", text.c_str());
  for (const wchar_t* name : {L"ExcludeClipboardContentFromMonitorProcessing",
                              L"CanIncludeInClipboardHistory", L"CanUploadToCloudClipboard"}) {
    const UINT format = ::RegisterClipboardFormatW(name);
    std::string value = "absent";
    if (HANDLE data = ::GetClipboardData(format)) {
      if (const auto* dword = static_cast<const DWORD*>(::GlobalLock(data))) {
        value = std::to_string(::GlobalSize(data) >= sizeof(DWORD) ? *dword : 0);
        ::GlobalUnlock(data);
      }
    }
    std::printf("%s: %s\n", Utf8(name).c_str(), value.c_str());
  }
  ::CloseClipboard();
  return 0;
}
