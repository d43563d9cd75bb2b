// The design's fonts on Windows: GDI fonts of a role's face and character height, in design
// pixels at the window's DPI. The Japanese faces ask for the Japanese character set, so that a
// system without the named face takes its own Japanese face instead.
#pragma once

#include <windows.h>

#include <string_view>

#include "app/model/WindowDesign.h"

// The DPI a window is shown at (the system's on Windows before 10).
UINT WindowDpi(HWND window);

// The width of `text` in `font`, in device pixels.
int TextWidth(HFONT font, std::wstring_view text);
// The height of a line of `font` (its characters' cell, internal leading included).
int LineHeight(HFONT font);

// An owned GDI font, deleted on destruction.
class TFont {
 public:
  TFont() = default;
  ~TFont() { Reset(); }
  TFont(const TFont&) = delete;
  TFont& operator=(const TFont&) = delete;
  TFont(TFont&& other) noexcept : FHandle(other.FHandle) { other.FHandle = nullptr; }

  // A regular font of the design's face whose characters are its design height at `dpi`.
  void Create(const TFontDesign& design, UINT dpi);
  // The same face with characters of `pixels` device pixels.
  void CreateAt(const TFontDesign& design, int pixels);
  HFONT Get() const { return FHandle; }
  void Reset();

 private:
  HFONT FHandle = nullptr;
};
