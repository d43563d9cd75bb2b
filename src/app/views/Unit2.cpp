// The help window's labels and buttons at their design positions. The lines that describe
// setting the program up speak of the Linux desktop: the right-click entries that the
// installation provides for Nautilus, Nemo and Dolphin, and the installation folder. Wide gaps
// are ideographic spaces (U+3000); the two buttons sit on the gaps of their lines.
#include "app/views/Unit2.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>

#include "app/model/HelpWindowModel.h"
#include "app/views/DesignFonts.h"
#include "app/views/WindowPlacement.h"

namespace {

// The places below are pixels inside this client area and no layout adjusts them, so a moved
// control has to stay within it: Button4 ends at 526 + 174 = 700 of 709, Label8 at 432 + 13 = 445
// of 450.
constexpr int kClientWidth = 709;
constexpr int kClientHeight = 450;
constexpr int kWindowFontHeight = 11;
constexpr int kTextFontHeight = 19;

// The tables fill this by position, so the order of the fields matters.
struct TPlace {
  int Left, Top, Width, Height;
};

struct TLabelDesign {
  const char* Name;
  TPlace Place;
  QString Text;
};

const TLabelDesign kLabels[] = {
    {"Label1",
     {24, 20, 670, 19},
     QStringLiteral("ファイルマネージャの右クリック「Sorvaneで圧縮」で使えます。")},
    {"Label2", {24, 70, 440, 19}, QStringLiteral("ファイルはドラッグ＆ドロップで追加できます。")},
    {"Label3",
     {24, 120, 600, 19},
     QStringLiteral("ファイル名をダブルクリックすると作成ファイル名が変わります。")},
    {"Label4",
     {24, 170, 520, 19},
     QStringLiteral("圧縮後、パスワードはクリップボードにコピーされます。")},
    {"Label5",
     {24, 247, 650, 19},
     QStringLiteral("インストールは　　　　　　　　　　へ（cmake --install）、")},
    {"Label6", {24, 297, 410, 19}, QStringLiteral("右クリック用は　　　　　　　にあります。 ")},
    {"Label7",
     {24, 373, 570, 19},
     QStringLiteral("アンインストールは　インストールしたファイルを削除。")},
};

// Buttons 1 and 2 must match the gaps in the label texts. At 19 pixels a full-width character, the
// seven characters that open Label5 end at 24 + 133 = 157 and its ten spaces at 347; Button2
// covers 175 to 334. A changed text, font size or place needs the others checked.
constexpr TPlace kLabel8Place{432, 432, 254, 13};
constexpr TPlace kButton1Place{191, 293, 84, 29};
constexpr TPlace kButton2Place{175, 241, 159, 33};
constexpr TPlace kButton3Place{598, 367, 102, 33};
constexpr TPlace kButton4Place{526, 293, 174, 52};

void Place(QWidget* widget, const TPlace& place) {
  widget->setGeometry(place.Left, place.Top, place.Width, place.Height);
}

QPushButton* NewButton(const char* name, const QString& caption, const QFont& font,
                       const TPlace& place, QWidget* parent) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setFont(font);
  // In a QDialog, push buttons are auto-default unless told otherwise, and Enter could then press
  // one that does not have the focus.
  button->setAutoDefault(false);
  Place(button, place);
  return button;
}

}  // namespace

TForm2::TForm2(THelpWindowModel& model, QWidget* parent) : QDialog(parent), FModel(model) {
  setObjectName(QStringLiteral("Form2"));
  setWindowTitle(QStringLiteral("説　明"));
  setFont(DesignFont(kFontTahoma, kWindowFontHeight));
  setBackgroundRole(QPalette::Button);
  setAutoFillBackground(true);
  setSizeGripEnabled(true);

  const QFont textFont = DesignFont(kFontMincho, kTextFontHeight);
  for (const auto& design : kLabels) {
    auto* label = new QLabel(design.Text, this);
    label->setObjectName(QString::fromLatin1(design.Name));
    label->setFont(textFont);
    Place(label, design.Place);
  }
  // Sets no font of its own, so it takes the dialog's 11-pixel one, which fits its height of 13.
  auto* label8 = new QLabel(QStringLiteral("Sorvane for Linux  version 1.0"), this);
  label8->setObjectName(QStringLiteral("Label8"));
  Place(label8, kLabel8Place);

  // The buttons are created after the labels because later siblings are stacked on top; in the
  // other order Label5 and Label6 would cover Button2 and Button1 and keep clicks from them.
  auto* button1 = NewButton("Button1", QStringLiteral("SendTo"), textFont, kButton1Place, this);
  auto* button2 =
      NewButton("Button2", QStringLiteral("インストール先"), textFont, kButton2Place, this);
  auto* button3 = NewButton("Button3", QStringLiteral("閉じる"), textFont, kButton3Place, this);
  auto* button4 = NewButton("Button4", QStringLiteral("説明書"),
                            DesignFont(kFontTahoma, kTextFontHeight), kButton4Place, this);
  // Each call puts its second button right after its first, so the pairs must run in chain order.
  setTabOrder(button1, button2);
  setTabOrder(button2, button3);
  setTabOrder(button3, button4);

  connect(button1, &QPushButton::clicked, this, [this] { FModel.Button1Click(); });
  connect(button2, &QPushButton::clicked, this, [this] { FModel.Button2Click(); });
  // Closing needs nothing from the model: it hides the dialog, which also ends a running exec().
  connect(button3, &QPushButton::clicked, this, &QDialog::close);
  connect(button4, &QPushButton::clicked, this, [this] { FModel.Button4Click(); });

  PlaceOnPrimaryScreen(*this, QSize(kClientWidth, kClientHeight));
}
