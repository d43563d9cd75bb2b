// The help window's labels and buttons at their design places, with the texts the design gives
// for Windows: the buttons "SendTo" and "C:\ProgramData" sit over the words they stand for.
#include "app/win32/Unit2.h"

#include "app/model/HelpWindowModel.h"

namespace {

constexpr wchar_t kWindowClass[] = L"TForm2";
constexpr int kFirstControlId = 2001;

}  // namespace

TForm2::TForm2(HINSTANCE instance, THelpWindowModel& model)
    : TWindowBase(instance, kHelpWindowDesignWindows, kWindowClass, kFirstControlId),
      FModel(model) {
  Create();
}

void TForm2::ShowModal(HWND owner) {
  // Owned by the main window: it stays above it and shares its taskbar button.
  ::SetWindowLongPtrW(FWindow, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(owner));
  PlaceCentred();

  ::EnableWindow(owner, FALSE);
  ::ShowWindow(FWindow, SW_SHOW);
  ::SetFocus(Control(hcButton1));
  FModal = true;
  MSG message;
  while (FModal && ::GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (TakeDialogMessage(message)) continue;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  if (FModal) ::PostQuitMessage(static_cast<int>(message.wParam));  // WM_QUIT came: pass it on
  FModal = false;
  // The owner is enabled before this window hides, so the activation goes back to it.
  ::EnableWindow(owner, TRUE);
  ::ShowWindow(FWindow, SW_HIDE);
}

LRESULT TForm2::OnMessage(UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_CLOSE:
      // Closing hides the window and ends the modal loop; the window lives on for the next time.
      FModal = false;
      return 0;
    case WM_CTLCOLORSTATIC:
      // Labels on the window's own colour.
      ::SetBkMode(reinterpret_cast<HDC>(w), TRANSPARENT);
      return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
    case WM_COMMAND:
      if (HIWORD(w) == BN_CLICKED) {
        if (LOWORD(w) == IDCANCEL) {  // Esc, as a dialog closes
          FModal = false;
          return 0;
        }
        switch (IndexOfId(LOWORD(w))) {
          case hcButton1: FModel.Button1Click(); break;
          case hcButton2: FModel.Button2Click(); break;
          case hcButton3: FModal = false; break;  // "閉じる"
          case hcButton4: FModel.Button4Click(); break;
          default: break;
        }
      }
      return 0;
    default: break;
  }
  return TWindowBase::OnMessage(message, w, l);
}
