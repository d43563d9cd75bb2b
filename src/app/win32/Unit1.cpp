// The main window's controls, made and placed by the window base from the design, and the
// forwarding of their events. The controls are children of the window itself; the panels
// are drawn as raised one-pixel bevels around them.
#include "app/win32/Unit1.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <utility>

#include "app/model/MainWindowModel.h"

namespace {

constexpr wchar_t kWindowClass[] = L"TForm1";
constexpr int kFirstControlId = 1001;

// How often a running job lets the window repaint.
constexpr DWORD kPumpIntervalMs = 50;
// The share of a drop's name buffer (UTF-16 units, the terminating NUL included).
constexpr UINT kDropNameCapacity = 1025;

// Converts unit by unit: wchar_t is 16 bits wide on Windows, so surrogate pairs pass through
// unchanged.
std::wstring Wide(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

TMouseButton ModelButton(UINT message) {
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: return TMouseButton::mbLeft;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK: return TMouseButton::mbRight;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK: return TMouseButton::mbMiddle;
    default: return TMouseButton::mbOther;
  }
}

bool IsButtonDown(UINT message) {
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
    case WM_XBUTTONDOWN:
    case WM_XBUTTONDBLCLK: return true;
    default: return false;
  }
}

}  // namespace

TForm1::TForm1(HINSTANCE instance, TMainWindowModel& model, std::vector<std::u16string> arguments)
    : TWindowBase(instance, kMainWindowDesign, kWindowClass, kFirstControlId),
      FModel(model),
      FArguments(std::move(arguments)) {
  Create();
}

DWORD TForm1::ExtraStyle(int index) const {
  switch (index) {
    case mcButton3: return BS_MULTILINE;  // the job's progress on a second line
    case mcListBox1:
      return LBS_WANTKEYBOARDINPUT;  // the window sees the list's keys (Delete) first
    case mcLabel1:
      // One line in the middle of its row; cut with "..." when the window is narrowed.
      return SS_CENTERIMAGE | SS_ENDELLIPSIS;
    default: return 0;
  }
}

LRESULT CALLBACK TForm1::ControlProc(HWND control, UINT message, WPARAM w, LPARAM l, UINT_PTR index,
                                     DWORD_PTR self) {
  return reinterpret_cast<TForm1*>(self)->OnControlMessage(control, static_cast<int>(index),
                                                           message, w, l);
}

void TForm1::Show(int showCommand) {
  PlaceCentred();
  FModel.SetOnChange([this] { Refresh(); });
  Refresh();
  ::ShowWindow(FWindow, showCommand);
  ::UpdateWindow(FWindow);
  ::SetFocus(Control(mcButton1));
  if (FShown) return;
  FShown = true;
  const auto arguments = std::move(FArguments);
  FArguments.clear();
  FModel.FormShow(arguments);
}

LRESULT TForm1::OnMessage(UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_CREATE:
      TWindowBase::OnMessage(message, w, l);
      for (int index : {mcButton1, mcEdit1, mcButton2}) {
        ::SetWindowSubclass(Control(index), &TForm1::ControlProc, static_cast<UINT_PTR>(index),
                            reinterpret_cast<DWORD_PTR>(this));
      }
      // What DragAcceptFiles sets (the window registers itself on creation).
      ::DragAcceptFiles(FWindow, TRUE);
      return 0;
    case WM_DESTROY:
      ::DragAcceptFiles(FWindow, FALSE);
      FModel.SetOnChange(nullptr);
      ::PostQuitMessage(0);
      return 0;
    case WM_CLOSE:
      // A running job blocks the window; it cannot be closed under the job's feet.
      if (!FModel.Busy()) ::DestroyWindow(FWindow);
      return 0;
    case kTerminateMessage: ::DestroyWindow(FWindow); return 0;
    case WM_DPICHANGED: {
      const LRESULT result = TWindowBase::OnMessage(message, w, l);
      ShowWholeEntries();  // the list's font has changed
      return result;
    }
    case WM_ACTIVATE:
      // As a dialog does: the control that had the focus gets it back.
      if (LOWORD(w) == WA_INACTIVE) {
        FFocusBeforeDeactivation = ::GetFocus();
      } else if (FFocusBeforeDeactivation != nullptr &&
                 ::IsChild(FWindow, FFocusBeforeDeactivation)) {
        ::SetFocus(FFocusBeforeDeactivation);
        return 0;
      }
      break;
    case WM_COMMAND:
      if (const int index = IndexOfId(LOWORD(w)); index >= 0) OnCommand(index, HIWORD(w));
      return 0;
    case WM_VKEYTOITEM:
      if (reinterpret_cast<HWND>(l) == Control(mcListBox1) && LOWORD(w) == VK_DELETE) {
        FModel.ListBox1KeyDown(kVkDelete);
        return -2;  // handled
      }
      return -1;  // the list's own handling
    case WM_DROPFILES: OnDropFiles(reinterpret_cast<HDROP>(w)); return 0;
    default: break;
  }
  return TWindowBase::OnMessage(message, w, l);
}

LRESULT TForm1::OnControlMessage(HWND control, int index, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_NCDESTROY) {
    ::RemoveWindowSubclass(control, &TForm1::ControlProc, static_cast<UINT_PTR>(index));
  } else if (IsButtonDown(message)) {
    if (index == mcButton1) FModel.Button1MouseDown(ModelButton(message));
    if (index == mcEdit1) FModel.Edit1MouseDown();
  } else if (message == WM_MOUSEMOVE) {
    TrackLeave(control);
  } else if (message == WM_MOUSELEAVE) {
    if (index == mcButton1) FModel.Button1MouseLeave();
    if (index == mcEdit1) FModel.Edit1MouseLeave();
  } else if (message == WM_SETFOCUS && index == mcButton2) {
    // Entering the button, by Tab or by the mouse; not the window getting the focus back after
    // a dialog or from another program.
    const HWND from = reinterpret_cast<HWND>(w);
    if (from != nullptr && ::IsChild(FWindow, from)) FModel.Button2Enter();
  }
  return ::DefSubclassProc(control, message, w, l);
}

// A tracking request ends once WM_MOUSELEAVE has been sent, so it is renewed on mouse movement;
// otherwise only the first leave would be reported.
void TForm1::TrackLeave(HWND control) {
  TRACKMOUSEEVENT track{};
  track.cbSize = sizeof track;
  track.dwFlags = TME_LEAVE;
  track.hwndTrack = control;
  ::TrackMouseEvent(&track);
}

void TForm1::OnCommand(int index, int code) {
  switch (index) {
    case mcEdit1:
      if (code == EN_CHANGE && !FRefreshing) FModel.SetEdit1Text(TextOf(mcEdit1));
      break;
    case mcEdit2:
      if (code == EN_CHANGE && !FRefreshing) FModel.SetEdit2Text(TextOf(mcEdit2));
      break;
    case mcButton2:
      if (code == BN_CLICKED) FModel.Button2Click();
      break;
    case mcButton3:
      if (code == BN_CLICKED) FModel.Button3Click();
      break;
    case mcButton4:
      if (code == BN_CLICKED) FModel.Button4Click();
      break;
    case mcButton5:
      if (code == BN_CLICKED) FModel.Button5Click();
      break;
    case mcCheckBox1:
      // A click or Space: the other choice. The box shows what the model then holds.
      if (code == BN_CLICKED) {
        FModel.SetEncryption(FModel.Encryption() == zeAes256 ? zeTraditional : zeAes256);
        Refresh();
      }
      break;
    case mcListBox1:
      if (code == LBN_SELCHANGE && !FRefreshing) {
        FModel.SetItemIndex(
            static_cast<int>(::SendMessageW(Control(mcListBox1), LB_GETCURSEL, 0, 0)));
      } else if (code == LBN_DBLCLK) {
        FModel.ListBox1DblClick();
      }
      break;
    default: break;  // Button1 has no click handler: the keyboard generates nothing there
  }
}

void TForm1::OnDropFiles(HDROP drop) {
  // The index 0xFFFFFFFF asks for the number of files instead of a name.
  const UINT count = ::DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  std::vector<std::u16string> names;
  for (UINT k = 0; k < count; ++k) {
    // Holds up to 1024 units of a name and the NUL; DragQueryFileW cuts a longer name to that.
    wchar_t buffer[kDropNameCapacity] = {};
    ::DragQueryFileW(drop, k, buffer, kDropNameCapacity);
    names.emplace_back(buffer, buffer + std::wcslen(buffer));
  }
  // The names are copies, so they do not depend on the drop handle, which is released only after
  // the model returns.
  FModel.FormFilesDropped(names);
  ::DragFinish(drop);
}

std::u16string TForm1::TextOf(int index) const {
  const HWND control = Control(index);
  const int length = ::GetWindowTextLengthW(control);
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  text.resize(static_cast<size_t>(::GetWindowTextW(control, text.data(), length + 1)));
  return std::u16string(text.begin(), text.end());
}

// A text the model sets is shown as the Linux window shows it: an edit scrolls to its end, so a
// long archive name shows its file name and ".zip" rather than the start of its folder.
void TForm1::SetText(int index, const std::u16string& text) {
  if (TextOf(index) == text) return;
  const HWND control = Control(index);
  ::SetWindowTextW(control, Wide(text).c_str());
  if (FDesign.Controls[static_cast<size_t>(index)].Kind == TControlKind::ckEdit) {
    ::SendMessageW(control, EM_SETSEL, text.size(), text.size());
    ::SendMessageW(control, EM_SCROLLCARET, 0, 0);
  }
}

// Entries wider than the list get its horizontal scroll bar, as the Linux window's list does:
// the list scrolls as far as its widest entry reaches.
void TForm1::ShowWholeEntries() {
  const HWND list = Control(mcListBox1);
  const HFONT font = FontOf(mcListBox1);
  int widest = 0;
  for (const auto& item : FModel.Items()) widest = std::max(widest, TextWidth(font, Wide(item)));
  const int margin = ScaleDesign(kListEndMargin, static_cast<int>(Dpi()));
  ::SendMessageW(list, LB_SETHORIZONTALEXTENT, widest > 0 ? widest + margin : 0, 0);
}

void TForm1::Refresh() {
  if (FWindow == nullptr) return;
  FRefreshing = true;
  const HWND list = Control(mcListBox1);
  if (FShownItemsVersion != FModel.ItemsVersion()) {
    FShownItemsVersion = FModel.ItemsVersion();
    ::SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    ::SendMessageW(list, LB_RESETCONTENT, 0, 0);
    for (const auto& item : FModel.Items())
      ::SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(item).c_str()));
    ::SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    ShowWholeEntries();
    ::InvalidateRect(list, nullptr, TRUE);
  }
  if (static_cast<int>(::SendMessageW(list, LB_GETCURSEL, 0, 0)) != FModel.ItemIndex())
    ::SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(FModel.ItemIndex()), 0);

  SetText(mcEdit1, FModel.Edit1Text());
  if (FMasked != FModel.Edit1Masked()) {
    FMasked = FModel.Edit1Masked();
    ::SendMessageW(Control(mcEdit1), EM_SETPASSWORDCHAR, FMasked ? L'*' : 0, 0);
    ::InvalidateRect(Control(mcEdit1), nullptr, TRUE);
  }
  SetText(mcEdit2, FModel.Edit2Text());

  std::u16string caption(FModel.Button3Caption());
  if (FModel.JobProgress() >= 0) {
    const std::string percent = std::to_string(FModel.JobProgress()) + "%";
    caption += u'\n';
    caption.append(percent.begin(), percent.end());
  }
  SetText(mcButton3, caption);
  const HWND checkBox = Control(mcCheckBox1);
  const WPARAM check = FModel.Encryption() == zeAes256 ? BST_CHECKED : BST_UNCHECKED;
  if (static_cast<WPARAM>(::SendMessageW(checkBox, BM_GETCHECK, 0, 0)) != check)
    ::SendMessageW(checkBox, BM_SETCHECK, check, 0);
  // The choice belongs to a running job until its clean-up.
  if ((::IsWindowEnabled(checkBox) != FALSE) == FModel.Busy())
    ::EnableWindow(checkBox, FModel.Busy() ? FALSE : TRUE);
  FRefreshing = false;

  // The job runs on this thread: let the window repaint now and then, without taking input.
  if (FModel.Busy() && ::GetTickCount() - FLastPump >= kPumpIntervalMs) {
    FLastPump = ::GetTickCount();
    PumpPaintMessages();
  }
}

// Handles paint requests and messages sent from other threads. Mouse, keyboard and posted messages
// stay queued until the job returns to the message loop, so no click can start a second action in
// the middle of it.
void TForm1::PumpPaintMessages() {
  MSG message;
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE | PM_QS_PAINT | PM_QS_SENDMESSAGE)) {
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
}
