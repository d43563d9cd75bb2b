// The help window "説　明" (Form2) in plain Win32: the labels and buttons of the design with its
// texts for Windows, at the window's DPI (see TWindowBase); the buttons' actions come from the
// help window's model. Made hidden at start and shown modally over the main window.
#pragma once

#include <windows.h>

#include "app/win32/WindowBase.h"

class THelpWindowModel;

class TForm2 final : public TWindowBase {
 public:
  TForm2(HINSTANCE instance, THelpWindowModel& model);
  ~TForm2() override { Destroy(); }

  // Shows the window in the centre of the screen with `owner` disabled, and returns when it is
  // closed (by "閉じる", Esc or the window's own close button).
  void ShowModal(HWND owner);

 private:
  LRESULT OnMessage(UINT message, WPARAM w, LPARAM l) override;

  THelpWindowModel& FModel;
  bool FModal = false;
};
