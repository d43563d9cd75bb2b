// The help window's labels and buttons at their design positions, with the texts the design
// gives for Windows. Wide gaps are ideographic spaces (U+3000); the buttons "SendTo" and
// "C:\ProgramData" sit on the gaps of their lines, over the words they stand for.
#include "app/win32/Unit2.h"

#include <commctrl.h>

#include <algorithm>

#include "app/model/HelpWindowModel.h"
#include "app/model/WindowPlacement.h"

namespace {

constexpr wchar_t kWindowClass[] = L"TForm2";

constexpr int kClientWidth = 709;
constexpr int kClientHeight = 450;
constexpr int kWindowFontHeight = 11;
constexpr int kTextFontHeight = 19;

struct TPlace {
  int Left, Top, Width, Height;
};

struct TLabelDesign {
  TPlace Place;
  const wchar_t* Text;
};

const TLabelDesign kLabels[] = {
    {{24, 20, 670, 19}, L"エクスプローラの「送る」で「Sorvane.exe」を使えます。"},
    {{24, 70, 440, 19}, L"ファイルはドラッグ＆ドロップで追加できます。"},
    {{24, 120, 600, 19}, L"ファイル名をダブルクリックすると作成ファイル名が変わります。"},
    {{24, 170, 520, 19}, L"圧縮後、パスワードはクリップボードにコピーされます。"},
    {{24, 247, 650, 19}, L"インストールは　C:\\Programdate　へ「Quellbox」フォルダを貼付け、"},
    {{24, 297, 410, 19}, L"ショートカットを　SendTo　に貼付けます。 "},
    {{24, 373, 570, 19}, L"アンインストールは　ショートカットと「Quellbox」を削除。"},
};
constexpr TPlace kLabel8Place{432, 432, 254, 13};
constexpr wchar_t kLabel8Text[] = L"Sorvane for Windows  version 1.0";

struct TButtonDesign {
  int Id;
  TPlace Place;
  const wchar_t* Caption;
};

}  // namespace

TForm2::TForm2(HINSTANCE instance, THelpWindowModel& model) : FInstance(instance), FModel(model) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = &TForm2::WindowProc;
  windowClass.hInstance = instance;
  windowClass.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(1));
  windowClass.hIconSm = windowClass.hIcon;
  windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = kWindowClass;
  ::RegisterClassExW(&windowClass);
  FWindow = ::CreateWindowExW(WS_EX_CONTROLPARENT, kWindowClass, L"説　明",
                              WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT, CW_USEDEFAULT,
                              kClientWidth, kClientHeight, nullptr, nullptr, instance, this);
}

TForm2::~TForm2() {
  if (FWindow != nullptr && ::IsWindow(FWindow)) ::DestroyWindow(FWindow);
}

LRESULT CALLBACK TForm2::WindowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<TForm2*>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams);
    self->FWindow = window;
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<TForm2*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return ::DefWindowProcW(window, message, w, l);
  return self->OnMessage(message, w, l);
}

void TForm2::CreateControls() {
  auto add = [this](const wchar_t* windowClass, const wchar_t* text, DWORD style, int id) {
    ::CreateWindowExW(0, windowClass, text, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | style, 0, 0,
                      0, 0, FWindow, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), FInstance,
                      nullptr);
  };
  // The buttons first, in the design's focus order: they lie above the labels they cover.
  add(WC_BUTTONW, L"SendTo", WS_TABSTOP | BS_PUSHBUTTON, kButton1);
  add(WC_BUTTONW, L"C:\\ProgramData", WS_TABSTOP | BS_PUSHBUTTON, kButton2);
  add(WC_BUTTONW, L"閉じる", WS_TABSTOP | BS_PUSHBUTTON, kButton3);
  add(WC_BUTTONW, L"説明書", WS_TABSTOP | BS_PUSHBUTTON, kButton4);
  int id = kLabel1;
  for (const TLabelDesign& label : kLabels) add(WC_STATICW, label.Text, SS_LEFT | SS_NOPREFIX, id++);
  add(WC_STATICW, kLabel8Text, SS_LEFT | SS_NOPREFIX, id);
}

void TForm2::ApplyDpi(UINT dpi) {
  FDpi = dpi;
  FWindowFont.Create(kFontTahoma, kWindowFontHeight, dpi);
  FMincho19.Create(kFontMincho, kTextFontHeight, dpi);
  FTahoma19.Create(kFontTahoma, kTextFontHeight, dpi);
  auto font = [this](int control, HFONT f) {
    ::SendMessageW(Control(control), WM_SETFONT, reinterpret_cast<WPARAM>(f), TRUE);
  };
  for (int i = 0; i < 7; ++i) font(kLabel1 + i, FMincho19.Get());
  font(kLabel1 + 7, FWindowFont.Get());
  for (int button : {kButton1, kButton2, kButton3}) font(button, FMincho19.Get());
  font(kButton4, FTahoma19.Get());
}

void TForm2::Layout() {
  auto place = [this](int control, const TPlace& p, int minimumHeight = 0) {
    ::SetWindowPos(Control(control), nullptr, Scale(p.Left, FDpi), Scale(p.Top, FDpi),
                   Scale(p.Width, FDpi), std::max(Scale(p.Height, FDpi), minimumHeight),
                   SWP_NOZORDER | SWP_NOACTIVATE);
  };
  // A line of the designed height, or of the face's own height where that is taller: a
  // substituted face must not lose the feet of its characters.
  HDC dc = ::GetDC(FWindow);
  HGDIOBJ old = ::SelectObject(dc, FMincho19.Get());
  TEXTMETRICW metrics{};
  ::GetTextMetricsW(dc, &metrics);
  ::SelectObject(dc, old);
  ::ReleaseDC(FWindow, dc);
  for (int i = 0; i < 7; ++i) place(kLabel1 + i, kLabels[i].Place, metrics.tmHeight);
  place(kLabel1 + 7, kLabel8Place);
  place(kButton1, {191, 293, 84, 29});
  place(kButton2, {175, 241, 159, 33});
  place(kButton3, {598, 367, 102, 33});
  place(kButton4, {526, 293, 174, 52});
}

void TForm2::ShowModal(HWND owner) {
  ApplyDpi(WindowDpi(FWindow));
  RECT rect{0, 0, Scale(kClientWidth, FDpi), Scale(kClientHeight, FDpi)};
  ::AdjustWindowRectEx(&rect, static_cast<DWORD>(::GetWindowLongPtrW(FWindow, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(::GetWindowLongPtrW(FWindow, GWL_EXSTYLE)));
  const int frameWidth = rect.right - rect.left - Scale(kClientWidth, FDpi);
  const int frameHeight = rect.bottom - rect.top - Scale(kClientHeight, FDpi);
  RECT work{};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  // Centred in the work area, smaller where the work area has no room for the design size.
  const TWindowPlace place = PlaceInWorkArea(
      Scale(kClientWidth, FDpi), Scale(kClientHeight, FDpi), frameWidth, frameHeight,
      {work.left, work.top, work.right - work.left, work.bottom - work.top});
  // Owned by the main window: it stays above it and shares its taskbar button.
  ::SetWindowLongPtrW(FWindow, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(owner));
  ::SetWindowPos(FWindow, nullptr, place.Left, place.Top, place.ClientWidth + frameWidth,
                 place.ClientHeight + frameHeight, SWP_NOZORDER | SWP_NOACTIVATE);
  Layout();

  ::EnableWindow(owner, FALSE);
  ::ShowWindow(FWindow, SW_SHOW);
  ::SetFocus(Control(kButton1));
  FModal = true;
  MSG message;
  while (FModal && ::GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (::IsDialogMessageW(FWindow, &message)) continue;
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
    case WM_CREATE:
      CreateControls();
      return 0;
    case WM_NCDESTROY:
      ::SetWindowLongPtrW(FWindow, GWLP_USERDATA, 0);
      FWindow = nullptr;
      return 0;
    case WM_CLOSE:
      // Closing hides the window and ends the modal loop; the window lives on for the next time.
      FModal = false;
      return 0;
    case WM_SIZE:
      return 0;  // the design places stay where they are when the window is resized
    case WM_DPICHANGED: {
      ApplyDpi(HIWORD(w));
      const RECT* suggested = reinterpret_cast<const RECT*>(l);
      ::SetWindowPos(FWindow, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
      Layout();
      return 0;
    }
    case WM_CTLCOLORSTATIC:
      // Labels on the window's own colour.
      ::SetBkMode(reinterpret_cast<HDC>(w), TRANSPARENT);
      return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
    case WM_COMMAND:
      if (HIWORD(w) == BN_CLICKED) {
        switch (LOWORD(w)) {
          case kButton1: FModel.Button1Click(); break;
          case kButton2: FModel.Button2Click(); break;
          case kButton3: FModal = false; break;  // "閉じる"
          case kButton4: FModel.Button4Click(); break;
          case IDCANCEL: FModal = false; break;  // Esc, as a dialog closes
          default: break;
        }
      }
      return 0;
    default: break;
  }
  return ::DefWindowProcW(FWindow, message, w, l);
}
