// The window design on Windows: its font faces by the names the design gives them, created as
// GDI fonts of a character height in design pixels at the window's DPI, and design pixels
// (96 DPI) scaled to the window's DPI. The Japanese faces ask for the Japanese character set,
// so that a system without the named face takes its own Japanese face instead.
#pragma once

#include <windows.h>

#include <string_view>

inline constexpr std::wstring_view kFontGothic = L"ＭＳ ゴシック";
inline constexpr std::wstring_view kFontPGothic = L"ＭＳ Ｐゴシック";
inline constexpr std::wstring_view kFontMincho = L"ＭＳ 明朝";
inline constexpr std::wstring_view kFontTahoma = L"Tahoma";

inline constexpr UINT kDesignDpi = 96;

// `designPixels` at `dpi`.
inline int Scale(int designPixels, UINT dpi) {
  return ::MulDiv(designPixels, static_cast<int>(dpi), static_cast<int>(kDesignDpi));
}

// The DPI a window is shown at (the system's on Windows before 10).
UINT WindowDpi(HWND window);

// An owned GDI font, deleted on destruction.
class TFont {
 public:
  TFont() = default;
  ~TFont() { Reset(); }
  TFont(const TFont&) = delete;
  TFont& operator=(const TFont&) = delete;

  // A regular font of `face` whose characters are `pixelHeight` design pixels high at `dpi`.
  void Create(std::wstring_view face, int pixelHeight, UINT dpi);
  // The same font made smaller, one pixel at a time, until `text` fits into `width` pixels
  // (never below two thirds of its design height): the caption stays inside its button.
  void FitText(std::wstring_view face, int pixelHeight, UINT dpi, std::wstring_view text,
               int width);
  HFONT Get() const { return FHandle; }
  void Reset();

 private:
  HFONT FHandle = nullptr;
};
