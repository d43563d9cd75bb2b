// GDI fonts of the design faces at a window's DPI.
#include "app/win32/DesignFonts.h"

#include <string>

UINT WindowDpi(HWND window) {
  // GetDpiForWindow exists from Windows 10 1607 on; older systems have one DPI for all.
  using TGetDpiForWindow = UINT(WINAPI*)(HWND);
  static const auto getDpiForWindow = reinterpret_cast<TGetDpiForWindow>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (getDpiForWindow != nullptr && window != nullptr) {
    if (const UINT dpi = getDpiForWindow(window)) return dpi;
  }
  HDC dc = ::GetDC(nullptr);
  const int dpi = ::GetDeviceCaps(dc, LOGPIXELSY);
  ::ReleaseDC(nullptr, dc);
  return dpi > 0 ? static_cast<UINT>(dpi) : kDesignDpi;
}

int TextWidth(HFONT font, std::wstring_view text) {
  HDC dc = ::GetDC(nullptr);
  HGDIOBJ old = ::SelectObject(dc, font);
  SIZE size{};
  ::GetTextExtentPoint32W(dc, text.data(), static_cast<int>(text.size()), &size);
  ::SelectObject(dc, old);
  ::ReleaseDC(nullptr, dc);
  return size.cx;
}

int LineHeight(HFONT font) {
  HDC dc = ::GetDC(nullptr);
  HGDIOBJ old = ::SelectObject(dc, font);
  TEXTMETRICW metrics{};
  ::GetTextMetricsW(dc, &metrics);
  ::SelectObject(dc, old);
  ::ReleaseDC(nullptr, dc);
  return metrics.tmHeight;
}

void TFont::Create(const TFontDesign& design, UINT dpi) {
  CreateAt(design, ScaleDesign(design.PixelHeight, static_cast<int>(dpi)));
}

void TFont::CreateAt(const TFontDesign& design, int pixels) {
  Reset();
  LOGFONTW font{};
  font.lfHeight = -pixels;  // negative: the character height, without internal leading
  font.lfWeight = FW_NORMAL;
  font.lfCharSet = design.Japanese ? SHIFTJIS_CHARSET : DEFAULT_CHARSET;
  font.lfOutPrecision = OUT_DEFAULT_PRECIS;
  font.lfClipPrecision = CLIP_DEFAULT_PRECIS;
  font.lfQuality = DEFAULT_QUALITY;
  font.lfPitchAndFamily = DEFAULT_PITCH | FF_DONTCARE;
  const std::wstring face(design.Face.begin(), design.Face.end());
  face.copy(font.lfFaceName, LF_FACESIZE - 1);
  FHandle = ::CreateFontIndirectW(&font);
}

void TFont::Reset() {
  if (FHandle != nullptr) ::DeleteObject(FHandle);
  FHandle = nullptr;
}
