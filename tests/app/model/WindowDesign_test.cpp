// The windows' design tables and their layout, without a display: the controls, captions,
// hints and fonts of the design, the places of the controls at the design size, after a resize,
// at other DPIs and in a window too small for them, and the fitting of a caption.
#include "app/model/WindowDesign.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/Text.h"

namespace {

using ::testing::ElementsAre;

std::string Text(const TPlace& p) {
  return std::to_string(p.Left) + "," + std::to_string(p.Top) + " " + std::to_string(p.Width) +
         "x" + std::to_string(p.Height);
}

std::string Utf8(std::u16string_view text) { return U16ToUtf8(text); }

std::vector<std::string> FocusOrder(const TWindowDesign& design) {
  std::vector<std::string> names;
  for (const TControlDesign& c : design.Controls) {
    if (TakesFocus(c)) names.push_back(c.Name);
  }
  return names;
}

TEST(WindowDesignTest, TheMainWindowsControlsAreThoseOfTheDesign) {
  EXPECT_STREQ(kMainWindowDesign.Name, "Form1");
  EXPECT_EQ(Utf8(kMainWindowDesign.Caption), "Sorvane");
  // The design's 884 × 275 and the row of the encryption choice below it.
  EXPECT_EQ(DesignClientSize(kMainWindowDesign, 96), (TClientSize{884, 301}));
  EXPECT_EQ(FontDesign(kMainWindowDesign.Font).Face, u"Tahoma");
  EXPECT_EQ(FontDesign(kMainWindowDesign.Font).PixelHeight, 11);
  struct Row {
    TMainControl Control;
    const char* Name;
    const char* Text;
    const char* Hint;
    std::u16string_view Face;
    int Height;
  };
  // clang-format off
  const Row rows[] = {
      {mcButton1, "Button1", "パスワード生成", "左クリックで10桁、右クリックで14桁", u"ＭＳ ゴシック", 13},
      {mcEdit1, "Edit1", "", "クリックで表示されます", u"ＭＳ ゴシック", 16},
      {mcButton2, "Button2", "作成ファイル", "", u"ＭＳ ゴシック", 13},
      {mcEdit2, "Edit2", "", "", u"ＭＳ ゴシック", 14},
      {mcButton3, "Button3", "圧縮", "", u"ＭＳ ゴシック", 13},
      {mcButton4, "Button4", "リストクリア", "", u"ＭＳ Ｐゴシック", 13},
      {mcButton5, "Button5", "説　明", "", u"ＭＳ ゴシック", 13},
      {mcListBox1, "ListBox1", "", "", u"ＭＳ ゴシック", 14},
      {mcCheckBox1, "CheckBox1", "AES-256で暗号化",
       "オフのときは従来のZIP暗号化で、エクスプローラーやFinderでもそのまま開けます",
       u"ＭＳ ゴシック", 13},
      {mcLabel1, "Label1",
       "受け取る人はWindowsでは7-Zip、MacではKekaかThe Unarchiverが必要です"
       "（エクスプローラーやFinderでは開けません）", "", u"ＭＳ ゴシック", 13},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    const TControlDesign& c = kMainWindowDesign.Controls[row.Control];
    EXPECT_STREQ(c.Name, row.Name);
    EXPECT_EQ(Utf8(c.Text), row.Text);
    EXPECT_EQ(Utf8(c.Hint), row.Hint);
    EXPECT_EQ(FontDesign(c.Font).Face, row.Face);
    EXPECT_EQ(FontDesign(c.Font).PixelHeight, row.Height);
    EXPECT_EQ(c.Masked, row.Control == mcEdit1);
  }
  EXPECT_EQ(kMainWindowDesign.Controls[mcCheckBox1].Kind, TControlKind::ckCheckBox);
  EXPECT_EQ(kMainWindowDesign.Controls[mcLabel1].Kind, TControlKind::ckLabel);
  for (int i : {mcCheckBox1, mcLabel1})
    EXPECT_EQ(kMainWindowDesign.Controls[i].Parent, mcPanel4) << kMainWindowDesign.Controls[i].Name;
  EXPECT_THAT(FocusOrder(kMainWindowDesign),
              ElementsAre("Button1", "Edit1", "Button2", "Edit2", "Button3", "Button4", "Button5",
                          "ListBox1", "CheckBox1"));
}

// What the user reads at the encryption choice tells what the recipient needs: the systems' own
// tools open no AES archive, and which programs do.
TEST(WindowDesignTest, TheEncryptionChoiceSaysWhatTheRecipientNeeds) {
  const std::string words = Utf8(kMainWindowDesign.Controls[mcCheckBox1].Text) + " " +
                            Utf8(kMainWindowDesign.Controls[mcCheckBox1].Hint) + " " +
                            Utf8(kMainWindowDesign.Controls[mcLabel1].Text);
  for (const char* word : {"AES-256", "7-Zip", "Keka", "The Unarchiver", "エクスプローラー",
                           "Finder", "開けません", "Windows", "Mac"}) {
    EXPECT_NE(words.find(word), std::string::npos) << word;
  }
}

// Every control's place in the main window, at the design size and after resizes, in design
// pixels (96 DPI) and at 150 % (144 DPI: a bevel of 2 pixels, rows of 39).
TEST(WindowDesignTest, TheMainWindowIsLaidOutByTheAlignmentOfItsControls) {
  struct Case {
    const char* What;
    int Width, Height, Dpi;
    TPlace Expected[kMainControlCount];
  };
  // clang-format off
  // The controls above the encryption row keep the places of the design's 884 × 275 window.
  const Case cases[] = {
      {"the design size",
       884, 301, 96,
       {{0, 0, 884, 26}, {1, 1, 114, 24}, {115, 1, 768, 24},
        {0, 26, 884, 26}, {1, 27, 114, 24}, {115, 27, 768, 24},
        {0, 52, 81, 223}, {1, 53, 79, 169}, {1, 222, 79, 26}, {1, 248, 79, 26},
        {81, 52, 803, 223},
        {0, 275, 884, 26}, {1, 276, 130, 24}, {131, 276, 752, 24}}},
      {"larger: the edits, the compress button, the list and the note grow",
       1000, 426, 96,
       {{0, 0, 1000, 26}, {1, 1, 114, 24}, {115, 1, 884, 24},
        {0, 26, 1000, 26}, {1, 27, 114, 24}, {115, 27, 884, 24},
        {0, 52, 81, 348}, {1, 53, 79, 294}, {1, 347, 79, 26}, {1, 373, 79, 26},
        {81, 52, 919, 348},
        {0, 400, 1000, 26}, {1, 401, 130, 24}, {131, 401, 868, 24}}},
      {"the design size at 144 DPI",
       1326, 452, 144,
       {{0, 0, 1326, 39}, {2, 2, 171, 35}, {173, 2, 1151, 35},
        {0, 39, 1326, 39}, {2, 41, 171, 35}, {173, 41, 1151, 35},
        {0, 78, 122, 335}, {2, 80, 118, 253}, {2, 333, 118, 39}, {2, 372, 118, 39},
        {122, 78, 1204, 335},
        {0, 413, 1326, 39}, {2, 415, 195, 35}, {197, 415, 1127, 35}}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const auto places = LayoutWindow(kMainWindowDesign, c.Width, c.Height, c.Dpi);
    ASSERT_EQ(places.size(), size_t{kMainControlCount});
    for (int i = 0; i < kMainControlCount; ++i) {
      EXPECT_EQ(Text(places[i]), Text(c.Expected[i])) << kMainWindowDesign.Controls[i].Name;
    }
  }
}

// At the design size and down to the minimum size the window's fixed parts keep their sizes, every
// control lies inside the window and none overlaps another outside its own panel (the check box
// of the encryption row included: its width decides the minimum width); below the minimum no
// size is negative.
TEST(WindowDesignTest, ASmallMainWindowKeepsItsControlsApart) {
  EXPECT_EQ(MinimumClientSize(kMainWindowDesign, 96), (TClientSize{132, 132}));
  EXPECT_EQ(MinimumClientSize(kMainWindowDesign, 144), (TClientSize{199, 199}));
  const auto overlap = [](const TPlace& a, const TPlace& b) {
    return a.Left < b.Left + b.Width && b.Left < a.Left + a.Width && a.Top < b.Top + b.Height &&
           b.Top < a.Top + a.Height;
  };
  for (int dpi : {96, 144, 192}) {
    for (bool atMinimum : {false, true}) {
      const TClientSize size = atMinimum ? MinimumClientSize(kMainWindowDesign, dpi)
                                         : DesignClientSize(kMainWindowDesign, dpi);
      SCOPED_TRACE(std::to_string(dpi) + " DPI, " + std::to_string(size.Width) + "x" +
                   std::to_string(size.Height));
      const auto places = LayoutWindow(kMainWindowDesign, size.Width, size.Height, dpi);
      for (int i = 0; i < kMainControlCount; ++i) {
        const TControlDesign& a = kMainWindowDesign.Controls[i];
        EXPECT_GE(places[i].Width, 0) << a.Name;
        EXPECT_GE(places[i].Height, 0) << a.Name;
        EXPECT_GE(places[i].Left, 0) << a.Name;
        EXPECT_GE(places[i].Top, 0) << a.Name;
        EXPECT_LE(places[i].Left + places[i].Width, size.Width) << a.Name;
        EXPECT_LE(places[i].Top + places[i].Height, size.Height) << a.Name;
        for (int j = i + 1; j < kMainControlCount; ++j) {
          const TControlDesign& b = kMainWindowDesign.Controls[j];
          if (b.Parent == i) continue;  // a panel holds its controls
          EXPECT_FALSE(overlap(places[i], places[j])) << a.Name << " " << b.Name;
        }
      }
      const int bevel = PanelBevel(dpi);
      EXPECT_EQ(places[mcCheckBox1].Width, ScaleDesign(130, dpi));
      EXPECT_EQ(places[mcCheckBox1].Height, ScaleDesign(26, dpi) - 2 * bevel);
      EXPECT_EQ(places[mcPanel4].Top, places[mcPanel3].Top + places[mcPanel3].Height);
      if (atMinimum) {
        EXPECT_EQ(places[mcButton3].Height, 0);
        EXPECT_EQ(places[mcLabel1].Width, 0);
      }
    }
  }
  for (const auto& places :
       {LayoutWindow(kMainWindowDesign, 40, 30, 96), LayoutWindow(kMainWindowDesign, 0, 0, 144)}) {
    for (const TPlace& place : places) {
      EXPECT_GE(place.Width, 0);
      EXPECT_GE(place.Height, 0);
    }
  }
}

TEST(WindowDesignTest, TheHelpWindowKeepsTheDesignPlacesAtAnySize) {
  // clang-format off
  const TPlace design[kHelpControlCount] = {
      {24, 20, 670, 19},  {24, 70, 440, 19},   {24, 120, 600, 19},  {24, 170, 520, 19},
      {24, 247, 650, 19}, {24, 297, 410, 19},  {24, 373, 570, 19},  {432, 432, 254, 13},
      {191, 293, 84, 29}, {175, 241, 159, 33}, {598, 367, 102, 33}, {526, 293, 174, 52},
  };
  // clang-format on
  for (const TWindowDesign* window : {&kHelpWindowDesignWindows, &kHelpWindowDesignLinux}) {
    EXPECT_EQ(DesignClientSize(*window, 96), (TClientSize{709, 450}));
    EXPECT_EQ(MinimumClientSize(*window, 96), (TClientSize{0, 0}));
    for (auto [width, height] : {std::pair{709, 450}, std::pair{300, 200}, std::pair{1400, 900}}) {
      const auto places = LayoutWindow(*window, width, height, 96);
      for (int i = 0; i < kHelpControlCount; ++i) {
        EXPECT_EQ(Text(places[i]), Text(design[i])) << window->Controls[i].Name << " " << width;
      }
    }
    // Twice the DPI, twice every value; a face taller than a line's 19 pixels gets its height,
    // for the labels only.
    const auto doubled = LayoutWindow(*window, 1418, 900, 192, [](TFontRole role) {
      return role == TFontRole::frHelpText ? 50 : 0;
    });
    for (int i = 0; i < kHelpControlCount; ++i) {
      TPlace expected{2 * design[i].Left, 2 * design[i].Top, 2 * design[i].Width,
                      2 * design[i].Height};
      if (i < hcLabel8) expected.Height = 50;
      EXPECT_EQ(Text(doubled[i]), Text(expected)) << window->Controls[i].Name;
    }
  }
}

TEST(WindowDesignTest, TheHelpWindowsControlsAndTheirTexts) {
  const char* const windowsTexts[kHelpControlCount] = {
      "エクスプローラの「送る」で「Sorvane.exe」を使えます。",
      "ファイルはドラッグ＆ドロップで追加できます。",
      "ファイル名をダブルクリックすると作成ファイル名が変わります。",
      "圧縮後、パスワードはクリップボードにコピーされます。",
      "インストールは　C:\\Programdate　へ「Quellbox」フォルダを貼付け、",
      "ショートカットを　SendTo　に貼付けます。 ",
      "アンインストールは　ショートカットと「Quellbox」を削除。",
      "Sorvane for Windows  version 1.0",
      "SendTo",
      "C:\\ProgramData",
      "閉じる",
      "説明書"};
  for (int i = 0; i < kHelpControlCount; ++i) {
    EXPECT_EQ(Utf8(kHelpWindowDesignWindows.Controls[i].Text), windowsTexts[i]);
  }
  for (const TWindowDesign* window : {&kHelpWindowDesignWindows, &kHelpWindowDesignLinux}) {
    EXPECT_STREQ(window->Name, "Form2");
    EXPECT_EQ(Utf8(window->Caption), "説　明");
    EXPECT_THAT(FocusOrder(*window), ElementsAre("Button1", "Button2", "Button3", "Button4"));
    for (int i = 0; i < kHelpControlCount; ++i) {
      const TControlDesign& c = window->Controls[i];
      const TFontDesign& font = FontDesign(c.Font);
      SCOPED_TRACE(c.Name);
      if (i == hcLabel8) {
        EXPECT_EQ(font.Face, u"Tahoma");
        EXPECT_EQ(font.PixelHeight, 11);
        EXPECT_TRUE(Utf8(c.Text).ends_with("version 1.0"));
      } else {
        EXPECT_EQ(font.Face, i == hcButton4 ? u"Tahoma" : u"ＭＳ 明朝");
        EXPECT_EQ(font.PixelHeight, 19);
      }
    }
    EXPECT_TRUE(Utf8(window->Controls[hcLabel6].Text).ends_with("。 "));
  }
}

// The Linux lines speak to the people who use the program: no command to type, nothing of
// Windows; the two folder buttons sit on ideographic spaces of their lines, which begin with
// full-width characters of the line's 19 pixels each.
TEST(WindowDesignTest, TheLinuxHelpLinesSayWhatAUserDoes) {
  for (const TControlDesign& c : kHelpWindowDesignLinux.Controls) {
    const std::string text = Utf8(c.Text);
    for (const char* word : {"cmake", "--install", "sudo", ".exe", "C:\\", "エクスプローラ"}) {
      EXPECT_EQ(text.find(word), std::string::npos) << c.Name << ": " << text;
    }
  }
  EXPECT_EQ(Utf8(kHelpWindowDesignLinux.Controls[hcButton2].Text), "インストール先");
  EXPECT_EQ(Utf8(kHelpWindowDesignLinux.Controls[hcButton1].Text), "SendTo");
  for (auto [button, label] : {std::pair{hcButton2, hcLabel5}, std::pair{hcButton1, hcLabel6}}) {
    const TPlace b = kHelpWindowDesignLinux.Controls[button].Design;
    const TControlDesign& line = kHelpWindowDesignLinux.Controls[label];
    EXPECT_LT(b.Top, line.Design.Top + line.Design.Height);
    EXPECT_GT(b.Top + b.Height, line.Design.Top);
    const int em = FontDesign(line.Font).PixelHeight;
    const int first = (b.Left - line.Design.Left) / em + 1;  // the first character wholly under it
    const int last = (b.Left + b.Width - line.Design.Left) / em - 1;
    ASSERT_LT(last, static_cast<int>(line.Text.size()));
    for (int k = first; k <= last; ++k) {
      EXPECT_EQ(line.Text[k], u'\u3000') << line.Name << " character " << k;
    }
  }
}

TEST(WindowDesignTest, ACaptionIsNarrowedAsLittleAsItTakes) {
  const auto width = [](int size) { return size; };  // as wide as its size, for the test
  struct Case {
    int Largest, Smallest, Room, Expected;
  };
  const Case cases[] = {
      {100, 70, 120, 100},  // fits as it is
      {100, 70, 100, 100},  // exactly
      {100, 70, 85, 85},    // narrowed to the room
      {100, 70, 60, 70},    // never below the narrowest
      {13, 9, 12, 12},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LargestFitting(c.Largest, c.Smallest, c.Room, width), c.Expected) << c.Room;
  }
  // A width that does not grow steadily with the size (hinting): the largest that fits.
  const auto hinted = [](int size) { return size == 99 ? 80 : size; };
  EXPECT_EQ(LargestFitting(100, 70, 85, hinted), 99);
}

TEST(WindowDesignTest, DesignPixelsScaleToTheNearestDevicePixel) {
  EXPECT_EQ(ScaleDesign(26, 96), 26);
  EXPECT_EQ(ScaleDesign(1, 144), 2);  // 1.5 rounds up
  EXPECT_EQ(ScaleDesign(81, 144), 122);
  EXPECT_EQ(ScaleDesign(884, 120), 1105);
  EXPECT_EQ(ScaleDesign(13, 192), 26);
}

}  // namespace
