// The design of both windows, shared by the Qt and the Win32 views: the controls with their
// kinds, captions, hints, fonts (by role) and alignment, the design sizes at 96 DPI, and the one
// layout that turns a client size and a DPI into a rectangle per control. The views build their
// controls from these tables and place them where LayoutWindow says; they hold no sizes and no
// layout of their own. Toolkit-free, so the layout is tested without a display.
//
// The layout follows the alignment rules of the design: inside its parent's client area, the
// controls aligned to the top take their design height one below the other, those aligned to the
// bottom stack upwards from the lowest (the last of them in the table lies lowest), those aligned
// to the left take their design width one beside the other, and the one that fills takes what is
// left (never less than nothing). A panel's client area lies inside its one-pixel raised bevel.
// Controls without alignment keep their design place. Every design pixel is scaled to the DPI.
#pragma once

#include <functional>
#include <span>
#include <string_view>
#include <vector>

// Pixels of the design are pixels at this DPI.
inline constexpr int kDesignDpi = 96;

// `designPixels` at `dpi`, rounded to the nearest pixel.
int ScaleDesign(int designPixels, int dpi);

// The design's font faces, by the names it gives them; each view maps them onto the faces of
// its system.
inline constexpr std::u16string_view kFaceGothic = u"ＭＳ ゴシック";
inline constexpr std::u16string_view kFacePGothic = u"ＭＳ Ｐゴシック";
inline constexpr std::u16string_view kFaceMincho = u"ＭＳ 明朝";
inline constexpr std::u16string_view kFaceTahoma = u"Tahoma";

// What a font is for. Both windows' fonts come from these roles, never from a face or a size
// written in a view.
enum class TFontRole {
  frWindow,       // the windows' own font, and the help window's version line
  frButton,       // the main window's buttons, its encryption choice and the note beside it
  frClearButton,  // "リストクリア", in the proportional face
  frPassword,     // the password field
  frArchiveName,  // the archive-name field
  frList,         // the path list
  frHelpText,     // the help window's lines and its folder and close buttons
  frManualButton  // the help window's "説明書"
};
inline constexpr int kFontRoleCount = 8;

struct TFontDesign {
  std::u16string_view Face;
  int PixelHeight;  // the character height in design pixels; all fonts are regular
  bool Japanese;    // a Japanese face: a system without it takes its own Japanese face
};

const TFontDesign& FontDesign(TFontRole role);

// The raised bevel drawn round a panel, in design pixels (at least one device pixel); the
// panel's controls are aligned inside it.
inline constexpr int kPanelBevel = 1;
int PanelBevel(int dpi);

enum class TControlKind { ckPanel, ckButton, ckEdit, ckListBox, ckLabel, ckCheckBox };
enum class TAlign { alNone, alTop, alBottom, alLeft, alClient };

// A rectangle in a window's client area: design pixels in the tables, device pixels out of the
// layout.
struct TPlace {
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
  bool operator==(const TPlace&) const = default;
};

struct TControlDesign {
  const char* Name;  // the control's name in the design ("Button1"), also the views' object name
  TControlKind Kind;
  int Parent;  // the index of its panel in the same table, or -1 for the window itself
  TAlign Align;
  // alNone: its place in the parent's client area; aligned to the top or the bottom: its
  // height counts; to the left: its width. The other values are the design's, for reference.
  TPlace Design;
  std::u16string_view Text;  // caption of a button or a check box, text of a label
  std::u16string_view Hint;  // shown as a tooltip; empty for none
  TFontRole Font;
  bool FitCaption = false;  // the caption is narrowed, as little as it takes, to fit its button
  bool Masked = false;      // an edit that masks its text with "*"
};

// Controls that take the keyboard focus (buttons, check boxes, edits, lists) do so in the order of
// the table, and lie above the controls that do not (a button placed over the gap of a label).
bool TakesFocus(const TControlDesign& control);

struct TWindowDesign {
  const char* Name;  // "Form1"
  std::u16string_view Caption;
  int ClientWidth;  // design client size
  int ClientHeight;
  TFontRole Font;
  std::span<const TControlDesign> Controls;
};

// The main window "Sorvane" and its controls, by index into its table. The row at the foot
// (Panel4) holds the choice of encryption: the check box for WinZip AES-256 and the note on what
// the recipient then needs; it has a row of its own, so the controls above keep their places.
// clang-format off
enum TMainControl : int {
  mcPanel1, mcButton1, mcEdit1, mcPanel2, mcButton2, mcEdit2,
  mcPanel3, mcButton3, mcButton4, mcButton5, mcListBox1,
  mcPanel4, mcCheckBox1, mcLabel1, kMainControlCount
};
// clang-format on
extern const TWindowDesign kMainWindowDesign;
// The design height of one row of the path list; a face that needs more gets more.
inline constexpr int kListRowHeight = 14;
// Room after the longest entry when the list scrolls sideways (a list draws its entries a
// little way in from its left edge), in design pixels.
inline constexpr int kListEndMargin = 4;

// The help window "説　明", with the texts for Windows (the design's own) and for Linux (the
// right-click entries of the file managers and the installation folder in place of SendTo and
// C:\ProgramData). Both tables hold the same controls at the same places.
// clang-format off
enum THelpControl : int {
  hcLabel1, hcLabel2, hcLabel3, hcLabel4, hcLabel5, hcLabel6, hcLabel7, hcLabel8,
  hcButton1, hcButton2, hcButton3, hcButton4, kHelpControlCount
};
// clang-format on
extern const TWindowDesign kHelpWindowDesignWindows;
extern const TWindowDesign kHelpWindowDesignLinux;

// The height a label's font needs to show its characters whole, in device pixels, for a view
// whose labels draw their text from the top of their box (a label never ends up lower than its
// design height); empty or 0 where the design height suffices.
using TTextHeight = std::function<int(TFontRole)>;

// One rectangle per control of `design`, in the order of its table, in the window's client
// area (device pixels), for a client area of `clientWidth` × `clientHeight` at `dpi`. A panel's
// rectangle is the one its bevel is drawn round.
std::vector<TPlace> LayoutWindow(const TWindowDesign& design, int clientWidth, int clientHeight,
                                 int dpi, const TTextHeight& textHeight = {});

// The design client size at `dpi`, and the smallest client area in which the aligned controls
// keep their fixed sizes without overlapping (0 × 0 for a window without aligned controls).
struct TClientSize {
  int Width = 0;
  int Height = 0;
  bool operator==(const TClientSize&) const = default;
};
TClientSize DesignClientSize(const TWindowDesign& design, int dpi);
TClientSize MinimumClientSize(const TWindowDesign& design, int dpi);

// A caption that is wider than its button is narrowed (condensed, or set smaller where the
// toolkit cannot condense) until it fits with this many design pixels free on either side, but
// never below this share of its design size.
inline constexpr int kCaptionAir = 1;
inline constexpr int kNarrowestCaptionPercent = 70;

// The largest size from `largest` down to `smallest` at which `widthAt(size)` is at most `room`;
// `smallest` when none fits. The views measure the caption at each size with their own fonts.
int LargestFitting(int largest, int smallest, int room, const std::function<int(int)>& widthAt);
