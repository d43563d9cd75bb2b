// The Win32 window base: class, creation thunk, controls, fonts, layout and keyboard.
#include "app/win32/WindowBase.h"

#include <commctrl.h>

#include <algorithm>
#include <string>

#include "app/model/WindowPlacement.h"

namespace {

std::wstring Wide(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

const wchar_t* ClassOf(TControlKind kind) {
  switch (kind) {
    case TControlKind::ckButton:
    case TControlKind::ckCheckBox: return WC_BUTTONW;
    case TControlKind::ckEdit: return WC_EDITW;
    case TControlKind::ckListBox: return WC_LISTBOXW;
    case TControlKind::ckLabel: return WC_STATICW;
    case TControlKind::ckPanel: break;
  }
  return nullptr;  // a panel is drawn by its window, it has no window of its own
}

DWORD StyleOf(const TControlDesign& control) {
  switch (control.Kind) {
    case TControlKind::ckButton: return WS_TABSTOP | BS_PUSHBUTTON;
    // Not an automatic check box: a click asks the window's model, which the box then shows.
    case TControlKind::ckCheckBox: return WS_TABSTOP | BS_CHECKBOX;
    case TControlKind::ckEdit:
      return WS_TABSTOP | ES_AUTOHSCROLL | (control.Masked ? ES_PASSWORD : 0);
    case TControlKind::ckListBox:
      return WS_TABSTOP | WS_VSCROLL | WS_HSCROLL | WS_BORDER | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT;
    case TControlKind::ckLabel: return SS_LEFT | SS_NOPREFIX;
    case TControlKind::ckPanel: break;
  }
  return 0;
}

}  // namespace

TWindowBase::TWindowBase(HINSTANCE instance, const TWindowDesign& design,
                         const wchar_t* windowClass, int firstId)
    : FInstance(instance),
      FDesign(design),
      FClass(windowClass),
      FFirstId(firstId),
      FFitted(design.Controls.size()),
      FFittedWidth(design.Controls.size(), -1),
      FPlaces(design.Controls.size()) {}

TWindowBase::~TWindowBase() { Destroy(); }

void TWindowBase::Destroy() {
  if (FWindow != nullptr && ::IsWindow(FWindow)) ::DestroyWindow(FWindow);
}

void TWindowBase::Create() {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  if (!::GetClassInfoExW(FInstance, FClass, &windowClass)) {
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = &TWindowBase::WindowProc;
    windowClass.hInstance = FInstance;
    windowClass.hIcon = ::LoadIconW(FInstance, MAKEINTRESOURCEW(1));
    windowClass.hIconSm = windowClass.hIcon;
    windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = FClass;
    ::RegisterClassExW(&windowClass);
  }
  // WS_EX_CONTROLPARENT: Tab moves between the controls as in a dialog.
  const TClientSize client = DesignClientSize(FDesign, kDesignDpi);
  ::CreateWindowExW(WS_EX_CONTROLPARENT, FClass, Wide(FDesign.Caption).c_str(),
                    WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT, CW_USEDEFAULT,
                    client.Width, client.Height, nullptr, nullptr, FInstance, this);
}

LRESULT CALLBACK TWindowBase::WindowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<TWindowBase*>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams);
    self->FWindow = window;
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<TWindowBase*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return ::DefWindowProcW(window, message, w, l);
  if (message == WM_NCDESTROY) {
    ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    self->FWindow = nullptr;
    return ::DefWindowProcW(window, message, w, l);
  }
  return self->OnMessage(message, w, l);
}

void TWindowBase::CreateControls() {
  // Those that take the focus first, in the design's order (Tab follows the order of making),
  // so they also lie above the labels they cover.
  const auto& controls = FDesign.Controls;
  for (bool focusPass : {true, false}) {
    for (size_t i = 0; i < controls.size(); ++i) {
      const TControlDesign& c = controls[i];
      if (TakesFocus(c) != focusPass || ClassOf(c.Kind) == nullptr) continue;
      const DWORD exStyle = c.Kind == TControlKind::ckEdit ? WS_EX_CLIENTEDGE : 0;
      ::CreateWindowExW(
          exStyle, ClassOf(c.Kind), Wide(c.Text).c_str(),
          WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | StyleOf(c) | ExtraStyle(static_cast<int>(i)), 0,
          0, 0, 0, FWindow,
          reinterpret_cast<HMENU>(static_cast<INT_PTR>(FFirstId + static_cast<int>(i))), FInstance,
          nullptr);
    }
  }
  for (size_t i = 0; i < controls.size(); ++i) {
    if (controls[i].Kind != TControlKind::ckEdit) continue;
    const HWND edit = Control(static_cast<int>(i));
    // A masked edit masks with "*" (the edit class of the design sends the character again
    // whenever the field's window is made).
    if (controls[i].Masked) ::SendMessageW(edit, EM_SETPASSWORDCHAR, L'*', 0);
    ::SendMessageW(edit, EM_LIMITTEXT, 0, 0);
  }

  // The hints, shown as tooltips.
  for (size_t i = 0; i < controls.size(); ++i) {
    if (controls[i].Hint.empty()) continue;
    if (FTooltip == nullptr) {
      FTooltip =
          ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                            WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT, CW_USEDEFAULT,
                            CW_USEDEFAULT, CW_USEDEFAULT, FWindow, nullptr, FInstance, nullptr);
    }
    std::wstring hint = Wide(controls[i].Hint);
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = FWindow;
    tool.uId = reinterpret_cast<UINT_PTR>(Control(static_cast<int>(i)));
    tool.lpszText = hint.data();  // the tooltip keeps its own copy
    ::SendMessageW(FTooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  }
}

int TWindowBase::IndexOfId(int id) const {
  const int index = id - FFirstId;
  return index >= 0 && index < static_cast<int>(FDesign.Controls.size()) ? index : -1;
}

HFONT TWindowBase::FontOf(int index) const {
  const TFont& fitted = FFitted[static_cast<size_t>(index)];
  if (fitted.Get() != nullptr) return fitted.Get();
  return FFonts[static_cast<size_t>(FDesign.Controls[static_cast<size_t>(index)].Font)].Get();
}

void TWindowBase::ApplyDpi(UINT dpi) {
  FDpi = dpi;
  for (int role = 0; role < kFontRoleCount; ++role) {
    FFonts[static_cast<size_t>(role)].Create(FontDesign(static_cast<TFontRole>(role)), dpi);
  }
  for (size_t i = 0; i < FFitted.size(); ++i) {
    FFitted[i].Reset();
    FFittedWidth[i] = -1;
  }
  for (size_t i = 0; i < FDesign.Controls.size(); ++i) {
    if (const HWND control = Control(static_cast<int>(i))) {
      ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(FontOf(static_cast<int>(i))),
                     TRUE);
    }
    if (FDesign.Controls[i].Kind == TControlKind::ckListBox) {
      // Rows of the designed height, or of the face's own height where that is taller (a
      // substituted face must not be clipped).
      const int rowHeight = std::max(ScaleDesign(kListRowHeight, static_cast<int>(dpi)),
                                     LineHeight(FontOf(static_cast<int>(i))));
      ::SendMessageW(Control(static_cast<int>(i)), LB_SETITEMHEIGHT, 0, rowHeight);
    }
  }
}

void TWindowBase::Layout() {
  if (FWindow == nullptr) return;
  RECT client;
  ::GetClientRect(FWindow, &client);
  // A label draws its text from the top of its box: a substituted face taller than the design's
  // line must not lose the feet of its characters.
  const auto lineHeight = [this](TFontRole role) {
    const HFONT font = FFonts[static_cast<size_t>(role)].Get();
    return font != nullptr ? LineHeight(font) : 0;
  };
  FPlaces = LayoutWindow(FDesign, client.right, client.bottom, static_cast<int>(FDpi), lineHeight);
  for (size_t i = 0; i < FPlaces.size(); ++i) {
    const HWND control = Control(static_cast<int>(i));
    if (control == nullptr) continue;
    const TPlace& p = FPlaces[i];
    ::SetWindowPos(control, nullptr, p.Left, p.Top, p.Width, p.Height,
                   SWP_NOZORDER | SWP_NOACTIVATE);
    if (FDesign.Controls[i].FitCaption) FitCaption(static_cast<int>(i));
  }
  ::InvalidateRect(FWindow, nullptr, TRUE);
}

// The caption inside its button's edges with the design's air on either side: the face's own
// metrics decide the font's size, not a larger button.
void TWindowBase::FitCaption(int index) {
  const auto i = static_cast<size_t>(index);
  if (FFittedWidth[i] == FPlaces[i].Width || FFonts[0].Get() == nullptr) return;
  FFittedWidth[i] = FPlaces[i].Width;
  const TControlDesign& c = FDesign.Controls[i];
  const TFontDesign& font = FontDesign(c.Font);
  const std::wstring caption = Wide(c.Text);
  const int dpi = static_cast<int>(FDpi);
  const int room =
      FPlaces[i].Width - 2 * ::GetSystemMetrics(SM_CXEDGE) - 2 * ScaleDesign(kCaptionAir, dpi);
  const int design = ScaleDesign(font.PixelHeight, dpi);
  TFont trial;
  const int pixels =
      LargestFitting(design, design * kNarrowestCaptionPercent / 100, room, [&](int candidate) {
        trial.CreateAt(font, candidate);
        return TextWidth(trial.Get(), caption);
      });
  if (pixels == design) {
    FFitted[i].Reset();
  } else {
    FFitted[i].CreateAt(font, pixels);
  }
  ::SendMessageW(Control(index), WM_SETFONT, reinterpret_cast<WPARAM>(FontOf(index)), TRUE);
}

SIZE TWindowBase::OuterSize(SIZE client) const {
  RECT rect{0, 0, client.cx, client.cy};
  const DWORD style = static_cast<DWORD>(::GetWindowLongPtrW(FWindow, GWL_STYLE));
  const DWORD exStyle = static_cast<DWORD>(::GetWindowLongPtrW(FWindow, GWL_EXSTYLE));
  using TAdjust = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  static const auto adjustForDpi = reinterpret_cast<TAdjust>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi")));
  if (adjustForDpi != nullptr) {
    adjustForDpi(&rect, style, FALSE, exStyle, FDpi);
  } else {
    ::AdjustWindowRectEx(&rect, style, FALSE, exStyle);
  }
  return {rect.right - rect.left, rect.bottom - rect.top};
}

void TWindowBase::PlaceCentred() {
  ApplyDpi(WindowDpi(FWindow));
  const TClientSize design = DesignClientSize(FDesign, static_cast<int>(FDpi));
  const SIZE outer = OuterSize({design.Width, design.Height});
  const SIZE frame{outer.cx - design.Width, outer.cy - design.Height};
  RECT work{};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const TWindowPlace place =
      ::PlaceInWorkArea(design.Width, design.Height, frame.cx, frame.cy,
                        {work.left, work.top, work.right - work.left, work.bottom - work.top});
  ::SetWindowPos(FWindow, nullptr, place.Left, place.Top, place.ClientWidth + frame.cx,
                 place.ClientHeight + frame.cy, SWP_NOZORDER | SWP_NOACTIVATE);
  Layout();
}

bool TWindowBase::TakeDialogMessage(MSG& message) {
  if (FWindow == nullptr) return false;
  // Enter on a focused push button presses it, as Space does: the dialog manager would press
  // only a default button, and a window that is no dialog has none. The button's handler runs
  // as for a click; a key held down presses once.
  if (message.message == WM_KEYDOWN && message.wParam == VK_RETURN) {
    const HWND focus = ::GetFocus();
    const int index =
        focus != nullptr && ::GetParent(focus) == FWindow ? IndexOfId(::GetDlgCtrlID(focus)) : -1;
    if (index >= 0 && FDesign.Controls[static_cast<size_t>(index)].Kind == TControlKind::ckButton) {
      const bool repeated = (message.lParam & (LPARAM{1} << 30)) != 0;
      if (!repeated && ::IsWindowEnabled(focus)) {
        ::SendMessageW(FWindow, WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(focus), BN_CLICKED),
                       reinterpret_cast<LPARAM>(focus));
      }
      return true;
    }
  }
  return ::IsDialogMessageW(FWindow, &message) != FALSE;
}

LRESULT TWindowBase::OnMessage(UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_CREATE: CreateControls(); return 0;
    case WM_SIZE: Layout(); return 0;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = ::BeginPaint(FWindow, &paint);
      // The panels: raised one-pixel bevels round their controls.
      for (size_t i = 0; i < FDesign.Controls.size(); ++i) {
        if (FDesign.Controls[i].Kind != TControlKind::ckPanel) continue;
        const TPlace& p = FPlaces[i];
        RECT rect{p.Left, p.Top, p.Left + p.Width, p.Top + p.Height};
        ::DrawEdge(dc, &rect, BDR_RAISEDINNER, BF_RECT);
      }
      ::EndPaint(FWindow, &paint);
      return 0;
    }
    case WM_GETMINMAXINFO: {
      const TClientSize minimum = MinimumClientSize(FDesign, static_cast<int>(FDpi));
      if (minimum.Width > 0 || minimum.Height > 0) {
        const SIZE outer = OuterSize({minimum.Width, minimum.Height});
        auto* info = reinterpret_cast<MINMAXINFO*>(l);
        info->ptMinTrackSize.x = std::max<LONG>(info->ptMinTrackSize.x, outer.cx);
        info->ptMinTrackSize.y = std::max<LONG>(info->ptMinTrackSize.y, outer.cy);
      }
      return 0;
    }
    case WM_DPICHANGED: {
      ApplyDpi(HIWORD(w));
      const RECT* suggested = reinterpret_cast<const RECT*>(l);
      ::SetWindowPos(FWindow, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
      Layout();
      return 0;
    }
    default: break;
  }
  return ::DefWindowProcW(FWindow, message, w, l);
}
