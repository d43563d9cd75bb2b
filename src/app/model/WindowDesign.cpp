// The design tables of both windows and the layout that places their controls.
#include "app/model/WindowDesign.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <utility>

namespace {

using enum TControlKind;
using enum TAlign;
using enum TFontRole;

// clang-format off
const TFontDesign kFonts[kFontRoleCount] = {
    /* frWindow       */ {kFaceTahoma, 11, false},
    /* frButton       */ {kFaceGothic, 13, true},
    /* frClearButton  */ {kFacePGothic, 13, true},
    /* frPassword     */ {kFaceGothic, 16, true},
    /* frArchiveName  */ {kFaceGothic, 14, true},
    /* frList         */ {kFaceGothic, 14, true},
    /* frHelpText     */ {kFaceMincho, 19, true},
    /* frManualButton */ {kFaceTahoma, 19, false},
};
// clang-format on

// clang-format off
const TControlDesign kMainControls[kMainControlCount] = {
    {"Panel1", ckPanel, -1, alTop, {0, 0, 884, 26}, u"", u"", frWindow},
    {"Button1", ckButton, mcPanel1, alLeft, {1, 1, 114, 24}, u"パスワード生成",
     u"左クリックで10桁、右クリックで14桁", frButton, true},
    {"Edit1", ckEdit, mcPanel1, alClient, {115, 1, 768, 24}, u"", u"クリックで表示されます",
     frPassword, false, true},
    {"Panel2", ckPanel, -1, alTop, {0, 26, 884, 26}, u"", u"", frWindow},
    {"Button2", ckButton, mcPanel2, alLeft, {1, 1, 114, 24}, u"作成ファイル", u"", frButton, true},
    {"Edit2", ckEdit, mcPanel2, alClient, {115, 1, 768, 24}, u"", u"", frArchiveName},
    {"Panel3", ckPanel, -1, alLeft, {0, 52, 81, 223}, u"", u"", frWindow},
    {"Button3", ckButton, mcPanel3, alClient, {1, 1, 79, 169}, u"圧縮", u"", frButton},
    {"Button4", ckButton, mcPanel3, alBottom, {1, 170, 79, 26}, u"リストクリア", u"",
     frClearButton, true},
    {"Button5", ckButton, mcPanel3, alBottom, {1, 196, 79, 26}, u"説　明", u"", frButton, true},
    {"ListBox1", ckListBox, -1, alClient, {81, 52, 803, 223}, u"", u"", frList},
    {"Panel4", ckPanel, -1, alBottom, {0, 275, 884, 26}, u"", u"", frWindow},
    {"CheckBox1", ckCheckBox, mcPanel4, alLeft, {1, 1, 130, 24}, u"AES-256で暗号化",
     u"オフのときは従来のZIP暗号化で、エクスプローラーやFinderでもそのまま開けます", frButton},
    {"Label1", ckLabel, mcPanel4, alClient, {131, 1, 752, 24},
     u"受け取る人はWindowsでは7-Zip、MacではKekaかThe Unarchiverが必要です"
     u"（エクスプローラーやFinderでは開けません）",
     u"", frButton},
};
// clang-format on

// The lines of the help window; the wide gaps are ideographic spaces (U+3000), and the buttons
// "SendTo" and the installation folder's sit on the gaps of lines 6 and 5.
struct THelpTexts {
  std::u16string_view Lines[7];
  std::u16string_view VersionLine;
  std::u16string_view InstallButton;
};

constexpr THelpTexts kWindowsTexts = {
    {u"エクスプローラの「送る」で「Sorvane.exe」を使えます。",
     u"ファイルはドラッグ＆ドロップで追加できます。",
     u"ファイル名をダブルクリックすると作成ファイル名が変わります。",
     u"圧縮後、パスワードはクリップボードにコピーされます。",
     u"インストールは　C:\\Programdate　へ「Quellbox」フォルダを貼付け、",
     u"ショートカットを　SendTo　に貼付けます。 ",
     u"アンインストールは　ショートカットと「Quellbox」を削除。"},
    u"Sorvane for Windows  version 1.0",
    u"C:\\ProgramData"};

// On Linux the program is installed for its users: the lines say what a user does with it (the
// file managers' right-click entries that the installation put in place) and where the program
// and those entries lie, not how it is installed.
constexpr THelpTexts kLinuxTexts = {
    {u"ファイルマネージャの右クリック「Sorvaneで圧縮」で使えます。",
     u"ファイルはドラッグ＆ドロップで追加できます。",
     u"ファイル名をダブルクリックすると作成ファイル名が変わります。",
     u"圧縮後、パスワードはクリップボードにコピーされます。",
     u"本体と説明書は　　　　　　　　　　にあります。",
     u"右クリック用は　　　　　　　にあります。 ",
     u"Nautilus では右クリックの「スクリプト」の中です。"},
    u"Sorvane for Linux  version 1.0",
    u"インストール先"};

constexpr TControlDesign HelpControl(const THelpTexts& texts, int index) {
  // clang-format off
  constexpr TPlace kPlaces[kHelpControlCount] = {
      {24, 20, 670, 19},  {24, 70, 440, 19},   {24, 120, 600, 19},  {24, 170, 520, 19},
      {24, 247, 650, 19}, {24, 297, 410, 19},  {24, 373, 570, 19},  {432, 432, 254, 13},
      {191, 293, 84, 29}, {175, 241, 159, 33}, {598, 367, 102, 33}, {526, 293, 174, 52},
  };
  constexpr const char* kNames[kHelpControlCount] = {
      "Label1", "Label2", "Label3", "Label4", "Label5", "Label6",
      "Label7", "Label8", "Button1", "Button2", "Button3", "Button4"};
  // clang-format on
  const TPlace place = kPlaces[index];
  const char* name = kNames[index];
  if (index < hcLabel8)
    return {name, ckLabel, -1, alNone, place, texts.Lines[index], u"", frHelpText};
  switch (index) {
    case hcLabel8: return {name, ckLabel, -1, alNone, place, texts.VersionLine, u"", frWindow};
    case hcButton1: return {name, ckButton, -1, alNone, place, u"SendTo", u"", frHelpText};
    case hcButton2:
      return {name, ckButton, -1, alNone, place, texts.InstallButton, u"", frHelpText};
    case hcButton3: return {name, ckButton, -1, alNone, place, u"閉じる", u"", frHelpText};
    default: return {name, ckButton, -1, alNone, place, u"説明書", u"", frManualButton};
  }
}

template <size_t... I>
constexpr auto HelpControls(const THelpTexts& texts, std::index_sequence<I...>) {
  return std::array<TControlDesign, kHelpControlCount>{HelpControl(texts, I)...};
}

constexpr auto kHelpControlsWindows =
    HelpControls(kWindowsTexts, std::make_index_sequence<kHelpControlCount>());
constexpr auto kHelpControlsLinux =
    HelpControls(kLinuxTexts, std::make_index_sequence<kHelpControlCount>());

TPlace Inside(const TPlace& place, int inset) {
  return {place.Left + inset, place.Top + inset, place.Width - 2 * inset, place.Height - 2 * inset};
}

class TLayout {
 public:
  TLayout(const TWindowDesign& design, int dpi, const TTextHeight& textHeight)
      : FDesign(design), FDpi(dpi), FTextHeight(textHeight), FPlaces(design.Controls.size()) {}

  std::vector<TPlace> Run(const TPlace& client) {
    Arrange(-1, client);
    return std::move(FPlaces);
  }

 private:
  int S(int designPixels) const { return ScaleDesign(designPixels, FDpi); }

  // Places the children of `parent` (an index, -1 for the window) inside `area`, then their own
  // children. Parents come before their children in a table.
  void Arrange(int parent, const TPlace& area) {
    const auto& controls = FDesign.Controls;
    TPlace room = area;
    auto children = [&](TAlign align, auto&& place) {
      for (size_t i = 0; i < controls.size(); ++i) {
        if (controls[i].Parent == parent && controls[i].Align == align) place(i, controls[i]);
      }
    };
    children(alTop, [&](size_t i, const TControlDesign& c) {
      const int height = S(c.Design.Height);
      FPlaces[i] = {room.Left, room.Top, std::max(0, room.Width), height};
      room.Top += height;
      room.Height -= height;
    });
    int bottoms = 0;
    children(alBottom, [&](size_t, const TControlDesign& c) { bottoms += S(c.Design.Height); });
    int y = room.Top + room.Height - bottoms;
    children(alBottom, [&](size_t i, const TControlDesign& c) {
      const int height = S(c.Design.Height);
      FPlaces[i] = {room.Left, y, std::max(0, room.Width), height};
      y += height;
    });
    room.Height -= bottoms;
    children(alLeft, [&](size_t i, const TControlDesign& c) {
      const int width = S(c.Design.Width);
      FPlaces[i] = {room.Left, room.Top, width, std::max(0, room.Height)};
      room.Left += width;
      room.Width -= width;
    });
    children(alClient, [&](size_t i, const TControlDesign&) {
      FPlaces[i] = {room.Left, room.Top, std::max(0, room.Width), std::max(0, room.Height)};
    });
    children(alNone, [&](size_t i, const TControlDesign& c) {
      int height = S(c.Design.Height);
      if (c.Kind == ckLabel && FTextHeight) height = std::max(height, FTextHeight(c.Font));
      FPlaces[i] = {area.Left + S(c.Design.Left), area.Top + S(c.Design.Top), S(c.Design.Width),
                    height};
    });
    for (size_t i = 0; i < controls.size(); ++i) {
      if (controls[i].Parent == parent && controls[i].Kind == ckPanel) {
        Arrange(static_cast<int>(i), Inside(FPlaces[i], PanelBevel(FDpi)));
      }
    }
  }

  const TWindowDesign& FDesign;
  int FDpi;
  const TTextHeight& FTextHeight;
  std::vector<TPlace> FPlaces;
};

// The room the aligned children of `parent` need at least: the fixed heights of those aligned
// to the top and the bottom, the fixed widths of those aligned to the left, and what panels
// among them need inside their bevels.
TClientSize NeededInside(const TWindowDesign& design, int parent, int dpi) {
  TClientSize stacked;  // top and bottom: heights add up, widths need the widest
  TClientSize beside;   // left and fill: widths add up, heights need the tallest
  for (size_t i = 0; i < design.Controls.size(); ++i) {
    const TControlDesign& c = design.Controls[i];
    if (c.Parent != parent || c.Align == alNone) continue;
    TClientSize inner;
    if (c.Kind == ckPanel) {
      inner = NeededInside(design, static_cast<int>(i), dpi);
      inner.Width += 2 * PanelBevel(dpi);
      inner.Height += 2 * PanelBevel(dpi);
    }
    if (c.Align == alTop || c.Align == alBottom) {
      stacked.Height += ScaleDesign(c.Design.Height, dpi);
      stacked.Width = std::max(stacked.Width, inner.Width);
    } else {
      beside.Width += c.Align == alLeft ? ScaleDesign(c.Design.Width, dpi) : inner.Width;
      beside.Height = std::max(beside.Height, inner.Height);
    }
  }
  return {std::max(stacked.Width, beside.Width), stacked.Height + beside.Height};
}

}  // namespace

int ScaleDesign(int designPixels, int dpi) {
  assert(designPixels >= 0 && dpi > 0);
  return (designPixels * dpi + kDesignDpi / 2) / kDesignDpi;
}

int PanelBevel(int dpi) { return std::max(1, ScaleDesign(kPanelBevel, dpi)); }

const TFontDesign& FontDesign(TFontRole role) { return kFonts[static_cast<int>(role)]; }

bool TakesFocus(const TControlDesign& control) {
  return control.Kind == ckButton || control.Kind == ckCheckBox || control.Kind == ckEdit ||
         control.Kind == ckListBox;
}

// clang-format off
const TWindowDesign kMainWindowDesign = {"Form1", u"Sorvane", 884, 301, frWindow, kMainControls};
const TWindowDesign kHelpWindowDesignWindows = {"Form2", u"説　明", 709, 450, frWindow,
                                                kHelpControlsWindows};
const TWindowDesign kHelpWindowDesignLinux = {"Form2", u"説　明", 709, 450, frWindow,
                                              kHelpControlsLinux};
// clang-format on

std::vector<TPlace> LayoutWindow(const TWindowDesign& design, int clientWidth, int clientHeight,
                                 int dpi, const TTextHeight& textHeight) {
  return TLayout(design, dpi, textHeight).Run({0, 0, clientWidth, clientHeight});
}

TClientSize DesignClientSize(const TWindowDesign& design, int dpi) {
  return {ScaleDesign(design.ClientWidth, dpi), ScaleDesign(design.ClientHeight, dpi)};
}

TClientSize MinimumClientSize(const TWindowDesign& design, int dpi) {
  return NeededInside(design, -1, dpi);
}

int LargestFitting(int largest, int smallest, int room, const std::function<int(int)>& widthAt) {
  for (int size = largest; size > smallest; --size) {
    if (widthAt(size) <= room) return size;
  }
  return smallest;
}
