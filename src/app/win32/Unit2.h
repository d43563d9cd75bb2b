// The help window "説　明" (Form2) in plain Win32: the labels and buttons of the design at the
// window's DPI; the buttons' actions come from the help window's model. Made hidden at start and
// shown modally over the main window.
#pragma once

#include <windows.h>

#include "app/win32/DesignFonts.h"

class THelpWindowModel;

class TForm2 {
 public:
  TForm2(HINSTANCE instance, THelpWindowModel& model);
  ~TForm2();
  TForm2(const TForm2&) = delete;
  TForm2& operator=(const TForm2&) = delete;

  HWND Handle() const { return FWindow; }
  // Shows the window in the centre of the screen with `owner` disabled, and returns when it is
  // closed (by "閉じる" or by the window's own close button).
  void ShowModal(HWND owner);

 private:
  enum TControl : int { kButton1 = 2001, kButton2, kButton3, kButton4, kLabel1 = 2101 };

  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM w, LPARAM l);
  LRESULT OnMessage(UINT message, WPARAM w, LPARAM l);
  void CreateControls();
  void ApplyDpi(UINT dpi);
  void Layout();
  HWND Control(int id) const { return ::GetDlgItem(FWindow, id); }

  HINSTANCE FInstance;
  THelpWindowModel& FModel;
  HWND FWindow = nullptr;
  UINT FDpi = kDesignDpi;
  bool FModal = false;
  TFont FWindowFont;  // Tahoma 11
  TFont FMincho19;
  TFont FTahoma19;
};
