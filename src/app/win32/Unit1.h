// The main window "Sorvane" (Form1) in plain Win32: builds the controls of the design at the
// window's DPI, forwards their events to the window's model and shows its state, the job's
// progress on the compress button included. Files dropped from the shell anywhere on the
// window (WM_DROPFILES) go to the model's drop intake.
#pragma once

#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

#include "app/win32/DesignFonts.h"

class TMainWindowModel;

// Posted by the window services: the program ends once the current handler has returned.
inline constexpr UINT kTerminateMessage = WM_APP + 1;

class TForm1 {
 public:
  // `arguments` reach the model's command-line intake when the window is first shown.
  TForm1(HINSTANCE instance, TMainWindowModel& model, std::vector<std::u16string> arguments);
  ~TForm1();
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  HWND Handle() const { return FWindow; }
  // Shows the window centred on the screen and runs the command-line intake once.
  void Show(int showCommand);
  // Keyboard navigation between the controls (Tab, Shift+Tab, Space on a button); true when
  // the message was taken.
  bool TakeDialogMessage(MSG& message);

 private:
  enum TControl : int {
    kButton1 = 1001, kEdit1, kButton2, kEdit2, kButton3, kButton4, kButton5, kListBox1
  };

  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM w, LPARAM l);
  static LRESULT CALLBACK ControlProc(HWND control, UINT message, WPARAM w, LPARAM l,
                                      UINT_PTR id, DWORD_PTR self);
  LRESULT OnMessage(UINT message, WPARAM w, LPARAM l);
  LRESULT OnControlMessage(HWND control, int id, UINT message, WPARAM w, LPARAM l);
  void OnCommand(int id, int code, HWND control);
  void OnDropFiles(HDROP drop);

  void CreateControls();
  void ApplyDpi(UINT dpi);
  void Layout();
  void PaintPanels(HDC dc);
  void Refresh();
  void PumpPaintMessages();
  void TrackLeave(HWND control);
  HWND Control(int id) const { return ::GetDlgItem(FWindow, id); }
  std::u16string TextOf(int id) const;
  void SetText(int id, const std::u16string& text);

  HINSTANCE FInstance;
  TMainWindowModel& FModel;
  std::vector<std::u16string> FArguments;
  HWND FWindow = nullptr;
  HWND FTooltip = nullptr;
  UINT FDpi = kDesignDpi;
  TFont FGothic13;
  TFont FGothic14;
  TFont FGothic16;
  TFont FPGothic13;  // "リストクリア", made smaller when it would not fit its button
  bool FShown = false;
  bool FRefreshing = false;
  bool FMasked = true;
  uint64_t FShownItemsVersion = ~uint64_t{0};
  DWORD FLastPump = 0;
  HWND FFocusBeforeDeactivation = nullptr;
};
