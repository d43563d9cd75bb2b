// The password as clipboard text with the exclusion formats.
#include "app/win32/SecretClipboard.h"

#include <cstring>

namespace {

// Another program may hold the clipboard open for a moment.
constexpr int kOpenAttempts = 20;
constexpr DWORD kOpenPauseMs = 25;

bool OpenClipboardPatiently(HWND owner) {
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    if (::OpenClipboard(owner)) return true;
    ::Sleep(kOpenPauseMs);
  }
  return false;
}

// Moveable global memory holding `size` bytes copied from `data`; nothing when out of memory.
HGLOBAL GlobalCopy(const void* data, size_t size) {
  HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, size);
  if (memory == nullptr) return nullptr;
  void* target = ::GlobalLock(memory);
  if (target == nullptr) {
    ::GlobalFree(memory);
    return nullptr;
  }
  std::memcpy(target, data, size);
  ::GlobalUnlock(memory);
  return memory;
}

// Hands `memory` to the clipboard in `format`; the clipboard owns it from then on.
bool SetData(UINT format, HGLOBAL memory) {
  if (memory == nullptr || format == 0) return false;
  if (::SetClipboardData(format, memory) != nullptr) return true;
  ::GlobalFree(memory);
  return false;
}

bool PutDword(const wchar_t* formatName, DWORD value) {
  return SetData(::RegisterClipboardFormatW(formatName), GlobalCopy(&value, sizeof value));
}

bool ClipboardHolds(HWND owner, const std::u16string& text) {
  if (!OpenClipboardPatiently(owner)) return false;
  bool same = false;
  if (HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* held = static_cast<const char16_t*>(::GlobalLock(data))) {
      same = std::u16string(held) == text;
      ::GlobalUnlock(data);
    }
  }
  ::CloseClipboard();
  return same;
}

}  // namespace

bool PutSecretOnClipboard(HWND owner, const std::u16string& text) {
  if (!OpenClipboardPatiently(owner)) return false;
  bool ok = ::EmptyClipboard() != 0;
  ok = ok && SetData(CF_UNICODETEXT, GlobalCopy(text.c_str(), (text.size() + 1) * sizeof(char16_t)));
  // Each exclusion is worth having on its own; a system that ignores a format loses nothing.
  PutDword(L"ExcludeClipboardContentFromMonitorProcessing", 0);
  PutDword(L"CanIncludeInClipboardHistory", 0);
  PutDword(L"CanUploadToCloudClipboard", 0);
  ::CloseClipboard();
  return ok && ClipboardHolds(owner, text);
}
