// Qt widgets made from a window design, placed by its layout.
#include "app/views/DesignWidgets.h"

#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleOptionButton>

#include "app/views/DesignFonts.h"

namespace {

QString ToQString(std::u16string_view text) {
  return QString::fromStdU16String(std::u16string(text));
}

// A masked edit masks with "*" whatever the style would choose.
class TAsteriskStyle final : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    if (hint == SH_LineEdit_PasswordCharacter) return '*';
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};

// Enter (the main key or the keypad's) on a focused push button presses it, as Space does and
// as on Windows; Qt's own buttons take Enter only as dialogs' default buttons, which would
// change how they are drawn. A key held down presses once.
class TEnterPressesButton final : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
    auto* button = qobject_cast<QPushButton*>(watched);
    if (button == nullptr || !button->isEnabled()) return false;
    if (!key->isAutoRepeat()) button->click();
    return true;
  }
};

QWidget* NewControl(const TControlDesign& design, QWidget* parent, QObject* enterFilter) {
  const QString text = ToQString(design.Text);
  QWidget* widget = nullptr;
  switch (design.Kind) {
    case TControlKind::ckPanel: {
      auto* panel = new QFrame(parent);
      panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
      panel->setLineWidth(kPanelBevel);
      widget = panel;
      break;
    }
    case TControlKind::ckButton: {
      auto* button = new QPushButton(text, parent);
      button->setAutoDefault(false);
      button->installEventFilter(enterFilter);
      widget = button;
      break;
    }
    case TControlKind::ckEdit: {
      auto* edit = new QLineEdit(parent);
      if (design.Masked) {
        auto* asterisk = new TAsteriskStyle;
        asterisk->setParent(edit);
        edit->setStyle(asterisk);
        edit->setEchoMode(QLineEdit::Password);
      }
      widget = edit;
      break;
    }
    case TControlKind::ckListBox: {
      auto* list = new QListWidget(parent);
      list->setSelectionMode(QAbstractItemView::SingleSelection);
      // Rows take the font's own line height: the design's row fits the Windows Gothic face
      // but would clip the taller Noto CJK faces.
      list->setUniformItemSizes(true);
      widget = list;
      break;
    }
    case TControlKind::ckLabel: widget = new QLabel(text, parent); break;
    case TControlKind::ckCheckBox: widget = new QCheckBox(text, parent); break;
  }
  widget->setObjectName(QString::fromLatin1(design.Name));
  widget->setFont(DesignFont(design.Font));
  if (!design.Hint.empty()) widget->setToolTip(ToQString(design.Hint));
  return widget;
}

}  // namespace

TDesignedControls::TDesignedControls(QWidget& window, const TWindowDesign& design)
    : FWindow(window), FDesign(design), FFittedAt(design.Controls.size()) {
  window.setObjectName(QString::fromLatin1(design.Name));
  window.setWindowTitle(ToQString(design.Caption));
  window.setFont(DesignFont(design.Font));
  window.setBackgroundRole(QPalette::Button);
  window.setAutoFillBackground(true);
  const TClientSize minimum = MinimumClientSize(design, kDesignDpi);
  window.setMinimumSize(minimum.Width, minimum.Height);

  auto* enterFilter = new TEnterPressesButton(&window);
  for (const TControlDesign& control : design.Controls) {
    QWidget* parent = control.Parent < 0 ? &window : FWidgets[static_cast<size_t>(control.Parent)];
    FWidgets.push_back(NewControl(control, parent, enterFilter));
  }
  QWidget* previous = nullptr;
  for (size_t i = 0; i < design.Controls.size(); ++i) {
    if (!TakesFocus(design.Controls[i])) continue;
    FWidgets[i]->raise();
    if (previous != nullptr) QWidget::setTabOrder(previous, FWidgets[i]);
    previous = FWidgets[i];
  }
}

QSize TDesignedControls::DesignSize() const {
  const TClientSize size = DesignClientSize(FDesign, kDesignDpi);
  return {size.Width, size.Height};
}

void TDesignedControls::Layout() {
  // Qt works in pixels of the design's size and scales them to the screen on its own.
  const std::vector<TPlace> places =
      LayoutWindow(FDesign, FWindow.width(), FWindow.height(), kDesignDpi);
  for (size_t i = 0; i < places.size(); ++i) {
    TPlace place = places[i];
    // Children of a panel are placed in the panel's own coordinates.
    if (const int parent = FDesign.Controls[i].Parent; parent >= 0) {
      place.Left -= places[static_cast<size_t>(parent)].Left;
      place.Top -= places[static_cast<size_t>(parent)].Top;
    }
    FWidgets[i]->setGeometry(place.Left, place.Top, place.Width, place.Height);
    if (FDesign.Controls[i].FitCaption) FitCaption(static_cast<int>(i));
  }
}

// Condenses the caption's font (its height stays the design's) until the caption fits inside
// the button's frame, with the style's margin and the design's air on each side: a Japanese
// face of Linux is wider than the Windows one the design was drawn with.
void TDesignedControls::FitCaption(int index) {
  auto* button = As<QPushButton>(index);
  if (FFittedAt[static_cast<size_t>(index)] == button->size()) return;
  FFittedAt[static_cast<size_t>(index)] = button->size();
  QFont font = DesignFont(FDesign.Controls[static_cast<size_t>(index)].Font);
  QStyleOptionButton option;
  option.initFrom(button);
  option.rect = QRect(QPoint(0, 0), button->size());
  option.text = button->text();
  // The style's own margin between the bevel and the caption, as its size hints use it.
  const int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin, &option, button);
  const int available =
      button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width() -
      margin - 2 * kCaptionAir;
  const int natural = QFontMetrics(font).horizontalAdvance(button->text());
  if (natural > available) {
    const int stretch =
        LargestFitting(std::min(100, available * 100 / natural), kNarrowestCaptionPercent,
                       available, [&font, button](int candidate) {
                         font.setStretch(candidate);
                         return QFontMetrics(font).horizontalAdvance(button->text());
                       });
    font.setStretch(stretch);
  }
  button->setFont(font);
}
