// The main window "Sorvane" (Form1) in plain Win32: the controls of the design at the window's
// DPI (see TWindowBase), their events forwarded to the window's model and its state shown, the
// job's progress on the compress button included. Files dropped from the shell anywhere on the
// window (WM_DROPFILES) go to the model's drop intake.
#pragma once

#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

#include "app/win32/WindowBase.h"

class TMainWindowModel;

// Posted by the window services: the program ends once the current handler has returned.
inline constexpr UINT kTerminateMessage = WM_APP + 1;

class TForm1 final : public TWindowBase {
 public:
  // `arguments` reach the model's command-line intake when the window is first shown.
  TForm1(HINSTANCE instance, TMainWindowModel& model, std::vector<std::u16string> arguments);
  ~TForm1() override { Destroy(); }

  // Shows the window centred on the screen and runs the command-line intake once.
  void Show(int showCommand);

 private:
  static LRESULT CALLBACK ControlProc(HWND control, UINT message, WPARAM w, LPARAM l,
                                      UINT_PTR index, DWORD_PTR self);
  LRESULT OnMessage(UINT message, WPARAM w, LPARAM l) override;
  DWORD ExtraStyle(int index) const override;
  LRESULT OnControlMessage(HWND control, int index, UINT message, WPARAM w, LPARAM l);
  void OnCommand(int index, int code);
  void OnDropFiles(HDROP drop);

  void Refresh();
  void ShowWholeEntries();
  void PumpPaintMessages();
  void TrackLeave(HWND control);
  std::u16string TextOf(int index) const;
  void SetText(int index, const std::u16string& text);

  TMainWindowModel& FModel;
  std::vector<std::u16string> FArguments;
  bool FShown = false;
  bool FRefreshing = false;
  bool FMasked = true;
  uint64_t FShownItemsVersion = ~uint64_t{0};
  DWORD FLastPump = 0;
  HWND FFocusBeforeDeactivation = nullptr;
};
