// GDI fonts of the design faces at a window's DPI.
#include "app/win32/DesignFonts.h"

#include <string>

namespace {

// Turns a face name and a height in design pixels into an owned GDI font for a given DPI. The
// height is scaled first, and the face decides the character set asked for. Fitting a caption
// repeats this with smaller heights and measures the text each time. A newly made font replaces
// the one held before, which is deleted first.
bool IsJapaneseFace(std::wstring_view face) { return face != kFontTahoma; }

HFONT NewFont(std::wstring_view face, int pixels) {
  LOGFONTW font{};
  font.lfHeight = -pixels;  // negative: the character height, without internal leading
  font.lfWeight = FW_NORMAL;
  font.lfCharSet = IsJapaneseFace(face) ? SHIFTJIS_CHARSET : DEFAULT_CHARSET;
  font.lfOutPrecision = OUT_DEFAULT_PRECIS;
  font.lfClipPrecision = CLIP_DEFAULT_PRECIS;
  font.lfQuality = DEFAULT_QUALITY;
  font.lfPitchAndFamily = DEFAULT_PITCH | FF_DONTCARE;
  // Copies at most 31 characters, so the zeroed structure still supplies the terminating NUL.
  face.copy(font.lfFaceName, LF_FACESIZE - 1);
  return ::CreateFontIndirectW(&font);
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

}  // namespace

UINT WindowDpi(HWND window) {
  // GetDpiForWindow exists from Windows 10 1607 on; older systems have one DPI for all.
  using TGetDpiForWindow = UINT(WINAPI*)(HWND);
  static const auto getDpiForWindow = reinterpret_cast<TGetDpiForWindow>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (getDpiForWindow != nullptr && window != nullptr) {
    // A result of 0 falls through to the system's DPI below.
    if (const UINT dpi = getDpiForWindow(window)) return dpi;
  }
  HDC dc = ::GetDC(nullptr);
  const int dpi = ::GetDeviceCaps(dc, LOGPIXELSY);
  ::ReleaseDC(nullptr, dc);
  return dpi > 0 ? static_cast<UINT>(dpi) : kDesignDpi;
}

void TFont::Create(std::wstring_view face, int pixelHeight, UINT dpi) {
  Reset();
  FHandle = NewFont(face, Scale(pixelHeight, dpi));
}

void TFont::FitText(std::wstring_view face, int pixelHeight, UINT dpi, std::wstring_view text,
                    int width) {
  const int design = Scale(pixelHeight, dpi);
  // At 96 DPI a height of 13 has the floor 13 * 2 / 3 = 8, so 13 down to 8 are tried; if none
  // fits, the 8-pixel font stays.
  for (int pixels = design; pixels >= design * 2 / 3; --pixels) {
    Reset();
    FHandle = NewFont(face, pixels);
    if (TextWidth(FHandle, text) <= width) return;
  }
}

void TFont::Reset() {
  if (FHandle != nullptr) ::DeleteObject(FHandle);
  FHandle = nullptr;
}
