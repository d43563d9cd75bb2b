// The main window's controls, their layout at the window's DPI and the forwarding of their
// events. The controls are children of the window itself, created in the design's focus order
// (so Tab follows it); the three panels are drawn as raised one-pixel bevels around them.
#include "app/win32/Unit1.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <tuple>
#include <utility>

#include "app/model/MainWindowModel.h"
#include "app/model/WindowPlacement.h"

namespace {

// Creates the main window and its controls, carries user input to the model and writes the model's
// state back into the controls. Window messages reach the object through the window's user data,
// while three subclassed controls report mouse and focus events by a second path. Show sets fonts
// and layout, connects the model's change callback and then hands over the arguments. From then on
// the callback runs Refresh, and a flag keeps text written by Refresh from returning to the model
// as user input. A job runs on this same thread, so Refresh also lets the window repaint.
constexpr wchar_t kWindowClass[] = L"TForm1";

// Design sizes at 96 DPI.
constexpr int kClientWidth = 884;
constexpr int kClientHeight = 275;
constexpr int kTopPanelHeight = 26;
constexpr int kTopButtonWidth = 114;
constexpr int kSidePanelWidth = 81;
constexpr int kSideButtonHeight = 26;
constexpr int kButtonFontHeight = 13;
constexpr int kEdit1FontHeight = 16;
constexpr int kEdit2FontHeight = 14;
constexpr int kListFontHeight = 14;
constexpr int kListItemHeight = 14;
// How often a running job lets the window repaint.
constexpr DWORD kPumpIntervalMs = 50;
// The share of a drop's name buffer (UTF-16 units, the terminating NUL included).
constexpr UINT kDropNameCapacity = 1025;

constexpr wchar_t kCaptionButton1[] = L"パスワード生成";
constexpr wchar_t kCaptionButton2[] = L"作成ファイル";
constexpr wchar_t kCaptionButton4[] = L"リストクリア";
constexpr wchar_t kCaptionButton5[] = L"説　明";
constexpr wchar_t kHintButton1[] = L"左クリックで10桁、右クリックで14桁";
constexpr wchar_t kHintEdit1[] = L"クリックで表示されます";

// Converts unit by unit: wchar_t is 16 bits wide on Windows, so surrogate pairs pass through
// unchanged.
std::wstring Wide(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

// The double-click messages count as presses because Windows sends them in place of the second
// button-down of a fast pair. The extra mouse buttons end up as mbOther.
TMouseButton ModelButton(UINT message, WPARAM w) {
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: return TMouseButton::mbLeft;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK: return TMouseButton::mbRight;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK: return TMouseButton::mbMiddle;
    default: (void)w; return TMouseButton::mbOther;
  }
}

// Must accept the messages ModelButton knows; a press missing here would not reach the model.
bool IsButtonDown(UINT message) {
  switch (message) {
    case WM_LBUTTONDOWN: case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN: case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN: case WM_MBUTTONDBLCLK:
    case WM_XBUTTONDOWN: case WM_XBUTTONDBLCLK: return true;
    default: return false;
  }
}

// The outer size of a window whose client area is `client`, for the window's styles and DPI.
SIZE OuterSize(HWND window, SIZE client, UINT dpi) {
  RECT rect{0, 0, client.cx, client.cy};
  const DWORD style = static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_STYLE));
  const DWORD exStyle = static_cast<DWORD>(::GetWindowLongPtrW(window, GWL_EXSTYLE));
  using TAdjust = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  // Looked up at run time, since the function exists only from Windows 10 1607 on and a direct
  // import would keep the program from starting on older systems.
  static const auto adjustForDpi = reinterpret_cast<TAdjust>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi")));
  if (adjustForDpi != nullptr) {
    adjustForDpi(&rect, style, FALSE, exStyle, dpi);
  } else {
    ::AdjustWindowRectEx(&rect, style, FALSE, exStyle);
  }
  // The rectangle grows outward from the client area, so left and top become negative. With a
  // border of 8 pixels on both sides, a client width of 884 gives 892 - (-8) = 900.
  return {rect.right - rect.left, rect.bottom - rect.top};
}

}  // namespace

// The model is kept by reference and must outlive the window, whose destruction still calls it.
// CreateWindowExW runs WM_CREATE before it returns, so the controls exist when the constructor
// ends. The size given here is provisional; Show sets the real one.
TForm1::TForm1(HINSTANCE instance, TMainWindowModel& model, std::vector<std::u16string> arguments)
    : FInstance(instance), FModel(model), FArguments(std::move(arguments)) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = &TForm1::WindowProc;
  windowClass.hInstance = instance;
  windowClass.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(1));
  windowClass.hIconSm = windowClass.hIcon;
  windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  // A system colour index given in place of a brush has to be raised by one.
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = kWindowClass;
  ::RegisterClassExW(&windowClass);

  // WS_EX_CONTROLPARENT: Tab moves between the controls as in a dialog. WS_EX_ACCEPTFILES is
  // what DragAcceptFiles sets (the window registers itself on creation).
  FWindow = ::CreateWindowExW(WS_EX_CONTROLPARENT, kWindowClass, L"Sorvane",
                              WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT, CW_USEDEFAULT,
                              kClientWidth, kClientHeight, nullptr, nullptr, instance, this);
}

// FWindow is already null if the window was destroyed earlier, since WM_NCDESTROY clears it.
TForm1::~TForm1() {
  if (FWindow != nullptr && ::IsWindow(FWindow)) ::DestroyWindow(FWindow);
}

LRESULT CALLBACK TForm1::WindowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<TForm1*>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams);
    // Stored before CreateWindowExW returns, because WM_CREATE already needs FWindow as the parent
    // of the controls.
    self->FWindow = window;
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<TForm1*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  // Messages that come before WM_NCCREATE or after WM_NCDESTROY have no object and get the default
  // handling.
  if (self == nullptr) return ::DefWindowProcW(window, message, w, l);
  return self->OnMessage(message, w, l);
}

// The subclass id is the control's own id and the reference data is the TForm1, both set in
// CreateControls.
LRESULT CALLBACK TForm1::ControlProc(HWND control, UINT message, WPARAM w, LPARAM l, UINT_PTR id,
                                     DWORD_PTR self) {
  return reinterpret_cast<TForm1*>(self)->OnControlMessage(control, static_cast<int>(id), message,
                                                           w, l);
}

// The controls are created with no size, and Layout places them later. The id passed in the menu
// parameter is what Control looks them up by.
void TForm1::CreateControls() {
  auto add = [this](const wchar_t* windowClass, const wchar_t* text, DWORD style, int id) {
    return ::CreateWindowExW(0, windowClass, text, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | style,
                             0, 0, 0, 0, FWindow, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                             FInstance, nullptr);
  };
  // In the design's focus order: Panel1 (Button1, Edit1), Panel2 (Button2, Edit2), Panel3
  // (Button3, Button4, Button5), ListBox1.
  add(WC_BUTTONW, kCaptionButton1, WS_TABSTOP | BS_PUSHBUTTON, kButton1);
  add(WC_EDITW, L"", WS_TABSTOP | ES_AUTOHSCROLL | ES_PASSWORD, kEdit1);
  add(WC_BUTTONW, kCaptionButton2, WS_TABSTOP | BS_PUSHBUTTON, kButton2);
  add(WC_EDITW, L"", WS_TABSTOP | ES_AUTOHSCROLL, kEdit2);
  add(WC_BUTTONW, Wide(FModel.Button3Caption()).c_str(), WS_TABSTOP | BS_PUSHBUTTON | BS_MULTILINE,
      kButton3);
  add(WC_BUTTONW, kCaptionButton4, WS_TABSTOP | BS_PUSHBUTTON, kButton4);
  add(WC_BUTTONW, kCaptionButton5, WS_TABSTOP | BS_PUSHBUTTON, kButton5);
  // LBS_WANTKEYBOARDINPUT: the window sees the list's keys (Delete) first.
  add(WC_LISTBOXW, L"",
      WS_TABSTOP | WS_VSCROLL | WS_HSCROLL | WS_BORDER | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT |
          LBS_WANTKEYBOARDINPUT,
      kListBox1);
  // A changed frame style takes effect only after SWP_FRAMECHANGED makes the window work out its
  // frame again.
  for (HWND edit : {Control(kEdit1), Control(kEdit2)}) {
    ::SetWindowLongPtrW(edit, GWL_EXSTYLE,
                        ::GetWindowLongPtrW(edit, GWL_EXSTYLE) | WS_EX_CLIENTEDGE);
    ::SetWindowPos(edit, nullptr, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
  }
  // The password field masks with "*" (the edit class of the design sends the character again
  // whenever the field's window is made).
  ::SendMessageW(Control(kEdit1), EM_SETPASSWORDCHAR, L'*', 0);
  ::SendMessageW(Control(kEdit1), EM_LIMITTEXT, 0, 0);
  ::SendMessageW(Control(kEdit2), EM_LIMITTEXT, 0, 0);

  // These three need events that WM_COMMAND does not bring: right-button presses, the mouse
  // leaving, and which window had the focus before.
  for (int id : {kButton1, kEdit1, kButton2}) ::SetWindowSubclass(Control(id), &TForm1::ControlProc, id, reinterpret_cast<DWORD_PTR>(this));

  // The hints, shown as tooltips.
  FTooltip = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                               WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, FWindow, nullptr,
                               FInstance, nullptr);
  for (auto [id, hint] : {std::pair{kButton1, kHintButton1}, std::pair{kEdit1, kHintEdit1}}) {
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    // TTF_IDISHWND makes uId a window handle instead of a number, and TTF_SUBCLASS lets the
    // tooltip watch the control's mouse messages by itself.
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = FWindow;
    tool.uId = reinterpret_cast<UINT_PTR>(Control(id));
    tool.lpszText = const_cast<wchar_t*>(hint);
    ::SendMessageW(FTooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  }
}

// Sets fonts and row height only; the caller has to run Layout afterwards, which reads the FDpi
// stored here.
void TForm1::ApplyDpi(UINT dpi) {
  FDpi = dpi;
  FGothic13.Create(kFontGothic, kButtonFontHeight, dpi);
  FGothic14.Create(kFontGothic, kEdit2FontHeight, dpi);
  FGothic16.Create(kFontGothic, kEdit1FontHeight, dpi);
  // "リストクリア" inside its 79-pixel button: the face's own metrics decide, not a larger button.
  RECT inner{0, 0, Scale(kSidePanelWidth - 2, dpi), Scale(kSideButtonHeight, dpi)};
  // At 96 DPI with a 2-pixel system edge this leaves 79 - 4 - 2 = 73 pixels for the caption.
  const int room = inner.right - 2 * ::GetSystemMetrics(SM_CXEDGE) - Scale(2, dpi);
  FPGothic13.FitText(kFontPGothic, kButtonFontHeight, dpi, kCaptionButton4, room);
  // The calls above have deleted the previous fonts, so the controls must get the new handles here
  // before they draw again. The controls do not own them; the TFont members do.
  const std::pair<int, HFONT> fonts[] = {
      {kButton1, FGothic13.Get()}, {kEdit1, FGothic16.Get()},  {kButton2, FGothic13.Get()},
      {kEdit2, FGothic14.Get()},   {kButton3, FGothic13.Get()}, {kButton4, FPGothic13.Get()},
      {kButton5, FGothic13.Get()}, {kListBox1, FGothic14.Get()},
  };
  for (auto [id, font] : fonts)
    ::SendMessageW(Control(id), WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  // Rows of the designed height, or of the face's own height where that is taller (a
  // substituted face must not be clipped).
  HDC dc = ::GetDC(Control(kListBox1));
  HGDIOBJ old = ::SelectObject(dc, FGothic14.Get());
  TEXTMETRICW metrics{};
  ::GetTextMetricsW(dc, &metrics);
  ::SelectObject(dc, old);
  ::ReleaseDC(Control(kListBox1), dc);
  const int rowHeight = std::max<int>(Scale(kListItemHeight, dpi), metrics.tmHeight);
  ::SendMessageW(Control(kListBox1), LB_SETITEMHEIGHT, 0, rowHeight);
}

// Works from the current client size and FDpi, so it can run again after any change of either. At
// 96 DPI and 884 x 275 the first edit starts at x = 115 and is 884 - 2 - 114 = 768 wide, and the
// list takes 803 x 223 from (81, 52).
void TForm1::Layout() {
  RECT client;
  ::GetClientRect(FWindow, &client);
  const int width = client.right;
  const int height = client.bottom;
  // Rounding gives 1 at 120 DPI and 2 at 144 DPI; the lower bound keeps room for the drawn edge.
  const int bevel = std::max(1, Scale(1, FDpi));
  const int top = Scale(kTopPanelHeight, FDpi);
  const int topButton = Scale(kTopButtonWidth, FDpi);
  const int side = Scale(kSidePanelWidth, FDpi);
  const int sideButton = Scale(kSideButtonHeight, FDpi);
  // In a window smaller than the fixed parts the remaining sizes turn negative and are taken as 0.
  auto place = [this](int id, int x, int y, int w, int h) {
    ::SetWindowPos(Control(id), nullptr, x, y, std::max(w, 0), std::max(h, 0),
                   SWP_NOZORDER | SWP_NOACTIVATE);
  };
  // Panels 1 and 2 across the top: a fixed-width button on the left, the edit fills the rest.
  for (auto [row, button, edit] : {std::tuple{0, kButton1, kEdit1}, std::tuple{1, kButton2, kEdit2}}) {
    const int y = row * top + bevel;
    place(button, bevel, y, topButton, top - 2 * bevel);
    place(edit, bevel + topButton, y, width - 2 * bevel - topButton, top - 2 * bevel);
  }
  // Panel 3 on the left below them: the compress button fills it above the two small buttons.
  const int panel3Top = 2 * top;
  const int panel3Bottom = height;
  const int inner = side - 2 * bevel;
  // The column is filled from the bottom up. With a height of 275 at 96 DPI, Button5 starts at
  // 248, Button4 at 222, and Button3 takes the 169 pixels from 53 to 222.
  place(kButton5, bevel, panel3Bottom - bevel - sideButton, inner, sideButton);
  place(kButton4, bevel, panel3Bottom - bevel - 2 * sideButton, inner, sideButton);
  place(kButton3, bevel, panel3Top + bevel, inner,
        panel3Bottom - panel3Top - 2 * bevel - 2 * sideButton);
  place(kListBox1, side, panel3Top, width - side, height - panel3Top);
  ::InvalidateRect(FWindow, nullptr, TRUE);
}

// Computes the same panel bounds as Layout, so a change to one needs the same change in the other.
// WS_CLIPCHILDREN keeps the edges from being drawn over the controls.
void TForm1::PaintPanels(HDC dc) {
  RECT client;
  ::GetClientRect(FWindow, &client);
  const int top = Scale(kTopPanelHeight, FDpi);
  RECT panels[] = {
      {0, 0, client.right, top},
      {0, top, client.right, 2 * top},
      {0, 2 * top, Scale(kSidePanelWidth, FDpi), client.bottom},
  };
  for (RECT& panel : panels) ::DrawEdge(dc, &panel, BDR_RAISEDINNER, BF_RECT);
}

// ApplyDpi comes first because the client size, the frame and the layout depend on FDpi.
void TForm1::Show(int showCommand) {
  ApplyDpi(WindowDpi(FWindow));
  // The client area of the design, in the centre of the screen's work area, smaller where the
  // work area has no room for it.
  const SIZE client{Scale(kClientWidth, FDpi), Scale(kClientHeight, FDpi)};
  const SIZE outer = OuterSize(FWindow, client, FDpi);
  // The part of the outer size that is frame and title bar; PlaceInWorkArea receives it
  // separately, and it is added back to the client size it returns.
  const SIZE frame{outer.cx - client.cx, outer.cy - client.cy};
  RECT work{};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const TWindowPlace place =
      PlaceInWorkArea(client.cx, client.cy, frame.cx, frame.cy,
                      {work.left, work.top, work.right - work.left, work.bottom - work.top});
  ::SetWindowPos(FWindow, nullptr, place.Left, place.Top, place.ClientWidth + frame.cx,
                 place.ClientHeight + frame.cy, SWP_NOZORDER | SWP_NOACTIVATE);
  // Called directly because SetWindowPos brings no WM_SIZE when the size stays the same.
  Layout();
  // The callback holds a bare pointer to this object, and WM_DESTROY takes it back.
  FModel.SetOnChange([this] { Refresh(); });
  Refresh();
  ::ShowWindow(FWindow, showCommand);
  ::UpdateWindow(FWindow);
  ::SetFocus(Control(kButton1));
  // Later calls show the window again but do not repeat the command-line intake.
  if (FShown) return;
  FShown = true;
  const auto arguments = std::move(FArguments);
  FArguments.clear();
  // Comes last, when the window is already visible and painted and the callback is connected, so
  // progress of work started here can be seen.
  FModel.FormShow(arguments);
}

// Once the window is destroyed FWindow is null and the message goes the ordinary way. After a true
// result the message loop must not dispatch the message again.
bool TForm1::TakeDialogMessage(MSG& message) {
  return FWindow != nullptr && ::IsDialogMessageW(FWindow, &message);
}

LRESULT TForm1::OnMessage(UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_CREATE:
      CreateControls();
      ::DragAcceptFiles(FWindow, TRUE);
      return 0;
    case WM_DESTROY:
      ::DragAcceptFiles(FWindow, FALSE);
      // Disconnected before the controls go, so that a later model change does not call Refresh on
      // a window being destroyed.
      FModel.SetOnChange(nullptr);
      ::PostQuitMessage(0);
      return 0;
    case WM_NCDESTROY:
      ::SetWindowLongPtrW(FWindow, GWLP_USERDATA, 0);
      // From here on Refresh, TakeDialogMessage and the destructor see that there is no window.
      FWindow = nullptr;
      return 0;
    case WM_CLOSE:
      // A running job blocks the window; it cannot be closed under the job's feet.
      if (!FModel.Busy()) ::DestroyWindow(FWindow);
      return 0;
    // Destroys the window without the Busy test that WM_CLOSE makes.
    case kTerminateMessage:
      ::DestroyWindow(FWindow);
      return 0;
    case WM_SIZE:
      Layout();
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      // BeginPaint also marks the area as painted; without it Windows would keep sending WM_PAINT.
      HDC dc = ::BeginPaint(FWindow, &paint);
      PaintPanels(dc);
      ::EndPaint(FWindow, &paint);
      return 0;
    }
    case WM_DPICHANGED: {
      // The new DPI is applied before the move, so that a WM_SIZE sent by SetWindowPos already
      // lays out with it. The Layout below covers a suggested rectangle of unchanged size.
      ApplyDpi(HIWORD(w));
      const RECT* suggested = reinterpret_cast<const RECT*>(l);
      ::SetWindowPos(FWindow, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
      Layout();
      return 0;
    }
    case WM_ACTIVATE:
      // As a dialog does: the control that had the focus gets it back.
      if (LOWORD(w) == WA_INACTIVE) {
        // Null when the focus was not in this thread; the next activation then takes the default
        // path.
        FFocusBeforeDeactivation = ::GetFocus();
      } else if (FFocusBeforeDeactivation != nullptr && ::IsChild(FWindow, FFocusBeforeDeactivation)) {
        ::SetFocus(FFocusBeforeDeactivation);
        // Skips DefWindowProcW, which would give the focus to the window itself.
        return 0;
      }
      break;
    case WM_COMMAND:
      OnCommand(LOWORD(w), HIWORD(w), reinterpret_cast<HWND>(l));
      return 0;
    case WM_VKEYTOITEM:
      if (reinterpret_cast<HWND>(l) == Control(kListBox1) && LOWORD(w) == VK_DELETE) {
        FModel.ListBox1KeyDown(kVkDelete);
        return -2;  // handled
      }
      return -1;  // the list's own handling
    case WM_DROPFILES:
      OnDropFiles(reinterpret_cast<HDROP>(w));
      return 0;
    default: break;
  }
  return ::DefWindowProcW(FWindow, message, w, l);
}

// The model's handler runs before the control handles the message, which is passed on in either
// case. The subclass is removed at WM_NCDESTROY, the last message the control receives.
LRESULT TForm1::OnControlMessage(HWND control, int id, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_NCDESTROY) {
    ::RemoveWindowSubclass(control, &TForm1::ControlProc, static_cast<UINT_PTR>(id));
  } else if (IsButtonDown(message)) {
    if (id == kButton1) FModel.Button1MouseDown(ModelButton(message, w));
    if (id == kEdit1) FModel.Edit1MouseDown();
  } else if (message == WM_MOUSEMOVE) {
    TrackLeave(control);
  } else if (message == WM_MOUSELEAVE) {
    if (id == kButton1) FModel.Button1MouseLeave();
    if (id == kEdit1) FModel.Edit1MouseLeave();
  } else if (message == WM_SETFOCUS && id == kButton2) {
    // Entering the button, by Tab or by the mouse; not the window getting the focus back after
    // a dialog or from another program.
    const HWND from = reinterpret_cast<HWND>(w);
    // The main window is not its own child, so focus passed down from it does not count as
    // entering either.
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

void TForm1::OnCommand(int id, int code, HWND) {
  switch (id) {
    case kEdit1:
      // Setting an edit's text from code also sends EN_CHANGE. The flag keeps what Refresh writes
      // from going back to the model as typed text.
      if (code == EN_CHANGE && !FRefreshing) FModel.SetEdit1Text(TextOf(kEdit1));
      break;
    case kEdit2:
      if (code == EN_CHANGE && !FRefreshing) FModel.SetEdit2Text(TextOf(kEdit2));
      break;
    case kButton2:
      if (code == BN_CLICKED) FModel.Button2Click();
      break;
    case kButton3:
      if (code == BN_CLICKED) FModel.Button3Click();
      break;
    case kButton4:
      if (code == BN_CLICKED) FModel.Button4Click();
      break;
    case kButton5:
      if (code == BN_CLICKED) FModel.Button5Click();
      break;
    case kListBox1:
      if (code == LBN_SELCHANGE && !FRefreshing) {
        // With nothing selected LB_GETCURSEL gives -1, which is passed on as the index.
        FModel.SetItemIndex(static_cast<int>(::SendMessageW(Control(kListBox1), LB_GETCURSEL, 0, 0)));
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

std::u16string TForm1::TextOf(int id) const {
  const HWND control = Control(id);
  const int length = ::GetWindowTextLengthW(control);
  // One unit more than the length, for the NUL that GetWindowTextW writes. For "abc" the buffer
  // has 4 units, 3 are reported as copied, and the resize below drops the rest.
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  text.resize(static_cast<size_t>(::GetWindowTextW(control, text.data(), length + 1)));
  return std::u16string(text.begin(), text.end());
}

// Writes only a text that differs. When a change typed by the user comes back through Refresh the
// texts are equal, and the caret stays where it is.
void TForm1::SetText(int id, const std::u16string& text) {
  if (TextOf(id) != text) ::SetWindowTextW(Control(id), Wide(text).c_str());
}

// Brings the controls in line with the model, touching those that differ. It can be called at any
// time after the controls exist and does nothing once the window is gone.
void TForm1::Refresh() {
  if (FWindow == nullptr) return;
  FRefreshing = true;
  const HWND list = Control(kListBox1);
  // Emptying the list also drops its selection, so the index is compared and restored only after
  // this block. FShownItemsVersion starts at the largest value so that the first call fills the
  // list.
  if (FShownItemsVersion != FModel.ItemsVersion()) {
    FShownItemsVersion = FModel.ItemsVersion();
    ::SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    ::SendMessageW(list, LB_RESETCONTENT, 0, 0);
    // The list has no LBS_SORT style, so rows are appended in the model's order and row numbers
    // match its item index.
    for (const auto& item : FModel.Items())
      ::SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(item).c_str()));
    ::SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(list, nullptr, TRUE);
  }
  if (static_cast<int>(::SendMessageW(list, LB_GETCURSEL, 0, 0)) != FModel.ItemIndex())
    ::SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(FModel.ItemIndex()), 0);

  SetText(kEdit1, FModel.Edit1Text());
  // FMasked starts true to match the "*" set in CreateControls. A mask character of 0 shows the
  // plain text, and the edit has to be repainted to show the change.
  if (FMasked != FModel.Edit1Masked()) {
    FMasked = FModel.Edit1Masked();
    ::SendMessageW(Control(kEdit1), EM_SETPASSWORDCHAR, FMasked ? L'*' : 0, 0);
    ::InvalidateRect(Control(kEdit1), nullptr, TRUE);
  }
  SetText(kEdit2, FModel.Edit2Text());

  std::u16string caption(FModel.Button3Caption());
  // A negative progress means no percentage. At 42 the caption gets a second line "42%", which the
  // button can show because of BS_MULTILINE.
  if (FModel.JobProgress() >= 0) {
    const std::string percent = std::to_string(FModel.JobProgress()) + "%";
    caption += u'\n';
    caption.append(percent.begin(), percent.end());
  }
  SetText(kButton3, caption);
  // Cleared before the pump below, so messages handled there are not taken for changes made by
  // Refresh.
  FRefreshing = false;

  // The job runs on this thread: let the window repaint now and then, without taking input.
  if (FModel.Busy() && ::GetTickCount() - FLastPump >= kPumpIntervalMs) {
    // Noted before pumping, so that a Refresh reached from inside the pump does not start another
    // one at once. The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0
    // to 0x22 it is 50.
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
