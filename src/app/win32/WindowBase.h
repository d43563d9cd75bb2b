// What both Win32 windows share: the window class and the creation thunk that ties each window
// to its object, the controls of its design (from app/model/WindowDesign.h) made in focus
// order, their fonts by role at the window's DPI, their places from the design's layout, the
// panels' bevels, the window's place in the work area, its minimum size, DPI changes, and the
// keyboard: Tab between the controls, Space and Enter on a focused button.
#pragma once

#include <windows.h>

#include <array>
#include <vector>

#include "app/model/WindowDesign.h"
#include "app/win32/DesignFonts.h"

class TWindowBase {
 public:
  TWindowBase(const TWindowBase&) = delete;
  TWindowBase& operator=(const TWindowBase&) = delete;

  HWND Handle() const { return FWindow; }
  // Keyboard navigation between the controls (Tab, Shift+Tab, Space and Enter on a button, Esc);
  // true when the message was taken.
  bool TakeDialogMessage(MSG& message);

 protected:
  // `windowClass`: the name of the window's class, registered once; `firstId`: the control id
  // of the design's first control, the others following in the order of the table.
  TWindowBase(HINSTANCE instance, const TWindowDesign& design, const wchar_t* windowClass,
              int firstId);
  virtual ~TWindowBase();

  // Makes the window, hidden; its WM_CREATE makes the controls. Called by the derived window's
  // constructor, as its Destroy is by its destructor, so the window's messages reach it whole.
  void Create();
  void Destroy();
  // The window's messages: what all windows share is handled here, the rest goes to
  // DefWindowProc. Derived windows handle theirs first and pass the others on.
  virtual LRESULT OnMessage(UINT message, WPARAM w, LPARAM l);
  // Styles the control at `index` gets beyond those of its kind.
  virtual DWORD ExtraStyle(int /*index*/) const { return 0; }

  HWND Control(int index) const { return ::GetDlgItem(FWindow, FFirstId + index); }
  // The index in the design of a control id, -1 for an id of none of its controls.
  int IndexOfId(int id) const;
  // The font the control at `index` shows its text in.
  HFONT FontOf(int index) const;
  // The rectangle the layout gave the control (or the panel) at `index`.
  const TPlace& PlaceOf(int index) const { return FPlaces[static_cast<size_t>(index)]; }
  UINT Dpi() const { return FDpi; }

  // Gives the window its design client size at its DPI, centred in the work area (smaller
  // where the work area has no room for it), and lays out the controls.
  void PlaceCentred();

  HINSTANCE FInstance;
  const TWindowDesign& FDesign;
  HWND FWindow = nullptr;

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM w, LPARAM l);
  void CreateControls();
  void ApplyDpi(UINT dpi);
  void Layout();
  void FitCaption(int index);
  SIZE OuterSize(SIZE client) const;

  const wchar_t* FClass;
  int FFirstId;
  UINT FDpi = kDesignDpi;
  HWND FTooltip = nullptr;
  std::array<TFont, kFontRoleCount> FFonts;
  std::vector<TFont> FFitted;     // a control's own font where its caption had to be narrowed
  std::vector<int> FFittedWidth;  // the width it was narrowed for
  std::vector<TPlace> FPlaces;
};
