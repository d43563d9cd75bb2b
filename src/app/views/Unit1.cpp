// The main window's controls, their layout and the forwarding of their events.
#include "app/views/Unit1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDropEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QMouseEvent>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QUrl>
#include <QVBoxLayout>
#include <tuple>

#include "app/model/MainWindowModel.h"
#include "app/views/DesignFonts.h"
#include "app/views/WindowPlacement.h"
#include "platform/Text.h"

namespace {

// Design sizes at 96 DPI.
constexpr int kClientWidth = 884;
constexpr int kClientHeight = 275;
constexpr int kTopPanelHeight = 26;
constexpr int kTopButtonWidth = 114;
constexpr int kSidePanelWidth = 81;
constexpr int kSideButtonHeight = 26;
constexpr int kPanelBorder = 1;
constexpr int kWindowFontHeight = 11;
constexpr int kButtonFontHeight = 13;
constexpr int kEdit1FontHeight = 16;
constexpr int kEdit2FontHeight = 14;
constexpr int kListFontHeight = 14;
// How often a running job lets the window repaint.
constexpr qint64 kPumpIntervalMs = 50;

// The password field masks with "*" whatever the style would choose.
class TAsteriskStyle final : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    if (hint == SH_LineEdit_PasswordCharacter) return '*';
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};

QString ToQString(const std::u16string& text) { return QString::fromStdU16String(text); }

QFrame* NewPanel(const QString& name, QWidget* parent) {
  auto* panel = new QFrame(parent);
  panel->setObjectName(name);
  panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  panel->setLineWidth(kPanelBorder);
  return panel;
}

QPushButton* NewButton(const QString& name, const QString& caption, const QFont& font,
                       QWidget* parent) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(name);
  button->setFont(font);
  button->setAutoDefault(false);
  return button;
}

// Condenses the caption's font (its height stays the design's) until the caption fits inside
// the button's frame, with the style's margin and a pixel of air on each side, at `width` pixels: a
// Japanese face of Linux is wider than the Windows one the design was drawn with. Never below 70 %
// width.
void FitCaption(QPushButton* button, int width, int height) {
  constexpr int kAir = 1;
  constexpr int kNarrowest = 70;
  QStyleOptionButton option;
  option.initFrom(button);
  option.rect = QRect(0, 0, width, height);
  option.text = button->text();
  // The style's own margin between the bevel and the caption, as its size hints use it.
  const int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin, &option, button);
  const int available =
      button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width() -
      margin - 2 * kAir;
  QFont font = button->font();
  const int natural = QFontMetrics(font).horizontalAdvance(button->text());
  if (natural <= available) return;
  for (int stretch = available * 100 / natural; stretch >= kNarrowest; --stretch) {
    font.setStretch(stretch);
    if (QFontMetrics(font).horizontalAdvance(button->text()) <= available) break;
  }
  button->setFont(font);
}

// The host path of a dropped local file or folder, with its bytes as on disk (names that are
// no UTF-8 are kept, see platform/Text.h) and without a trailing "/" that some file managers
// add to folders.
std::u16string DroppedPath(const QUrl& url) {
  const QByteArray encoded = url.path(QUrl::FullyEncoded).toLatin1();
  std::string bytes = QByteArray::fromPercentEncoding(encoded).toStdString();
  while (bytes.size() > 1 && bytes.back() == '/') bytes.pop_back();
  return Utf8ToU16(bytes);
}

bool CarriesLocalFiles(const QMimeData* mime) {
  if (mime == nullptr || !mime->hasUrls()) return false;
  for (const QUrl& url : mime->urls()) {
    if (url.isLocalFile()) return true;
  }
  return false;
}

TMouseButton ModelButton(Qt::MouseButton button) {
  switch (button) {
    case Qt::LeftButton: return TMouseButton::mbLeft;
    case Qt::RightButton: return TMouseButton::mbRight;
    case Qt::MiddleButton: return TMouseButton::mbMiddle;
    default: return TMouseButton::mbOther;
  }
}

}  // namespace

TForm1::TForm1(TMainWindowModel& model, std::vector<std::u16string> arguments,
               std::function<void()> endProgram)
    : FModel(model), FArguments(std::move(arguments)), FEndProgram(std::move(endProgram)) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Sorvane"));
  setFont(DesignFont(kFontTahoma, kWindowFontHeight));
  setBackgroundRole(QPalette::Button);
  setAutoFillBackground(true);
  setAcceptDrops(true);
  BuildControls();
  ConnectEvents();
  FModel.SetOnChange([this] { Refresh(); });
  Refresh();
  PlaceOnPrimaryScreen(*this, QSize(kClientWidth, kClientHeight));
}

void TForm1::BuildControls() {
  const QFont buttonFont = DesignFont(kFontGothic, kButtonFontHeight);

  FPanel1 = NewPanel(QStringLiteral("Panel1"), this);
  FButton1 =
      NewButton(QStringLiteral("Button1"), QStringLiteral("パスワード生成"), buttonFont, FPanel1);
  FButton1->setToolTip(QStringLiteral("左クリックで10桁、右クリックで14桁"));
  FEdit1 = new QLineEdit(FPanel1);
  FEdit1->setObjectName(QStringLiteral("Edit1"));
  FEdit1->setFont(DesignFont(kFontGothic, kEdit1FontHeight));
  FEdit1->setToolTip(QStringLiteral("クリックで表示されます"));
  auto* asterisk = new TAsteriskStyle;
  asterisk->setParent(FEdit1);
  FEdit1->setStyle(asterisk);
  FEdit1->setEchoMode(QLineEdit::Password);

  FPanel2 = NewPanel(QStringLiteral("Panel2"), this);
  FButton2 =
      NewButton(QStringLiteral("Button2"), QStringLiteral("作成ファイル"), buttonFont, FPanel2);
  FEdit2 = new QLineEdit(FPanel2);
  FEdit2->setObjectName(QStringLiteral("Edit2"));
  FEdit2->setFont(DesignFont(kFontGothic, kEdit2FontHeight));

  FPanel3 = NewPanel(QStringLiteral("Panel3"), this);
  FButton3 = NewButton(QStringLiteral("Button3"), QStringLiteral("圧縮"), buttonFont, FPanel3);
  FButton4 = NewButton(QStringLiteral("Button4"), QStringLiteral("リストクリア"),
                       DesignFont(kFontPGothic, kButtonFontHeight), FPanel3);
  FButton5 = NewButton(QStringLiteral("Button5"), QStringLiteral("説　明"), buttonFont, FPanel3);

  FListBox1 = new QListWidget(this);
  FListBox1->setObjectName(QStringLiteral("ListBox1"));
  FListBox1->setFont(DesignFont(kFontGothic, kListFontHeight));
  FListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
  // Rows take the font's own line height: the designed 14 pixels fit the Windows Gothic face
  // but would clip the taller Noto CJK faces.
  FListBox1->setUniformItemSizes(true);

  // Panels 1 and 2 across the top: a fixed-width button on the left, the edit fills the rest.
  for (auto [panel, button, edit] :
       {std::tuple{FPanel1, FButton1, FEdit1}, std::tuple{FPanel2, FButton2, FEdit2}}) {
    panel->setFixedHeight(kTopPanelHeight);
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(0, 0, 0, 0);  // the panel's own border is the 1-pixel inset
    row->setSpacing(0);
    button->setFixedWidth(kTopButtonWidth);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    edit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    row->addWidget(button);
    row->addWidget(edit);
  }

  // Panel 3 on the left: the compress button fills it above the two small buttons.
  FPanel3->setFixedWidth(kSidePanelWidth);
  auto* column = new QVBoxLayout(FPanel3);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  FButton3->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  for (QPushButton* small : {FButton4, FButton5}) {
    small->setFixedHeight(kSideButtonHeight);
    small->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
  column->addWidget(FButton3);
  column->addWidget(FButton4);
  column->addWidget(FButton5);
  FitCaption(FButton1, kTopButtonWidth, kTopPanelHeight - 2 * kPanelBorder);
  FitCaption(FButton2, kTopButtonWidth, kTopPanelHeight - 2 * kPanelBorder);
  for (QPushButton* small : {FButton4, FButton5})
    FitCaption(small, kSidePanelWidth - 2 * kPanelBorder, kSideButtonHeight);

  auto* below = new QHBoxLayout;
  below->setContentsMargins(0, 0, 0, 0);
  below->setSpacing(0);
  below->addWidget(FPanel3);
  below->addWidget(FListBox1);

  auto* window = new QVBoxLayout(this);
  window->setContentsMargins(0, 0, 0, 0);
  window->setSpacing(0);
  window->addWidget(FPanel1);
  window->addWidget(FPanel2);
  window->addLayout(below);

  setTabOrder(FButton1, FEdit1);
  setTabOrder(FEdit1, FButton2);
  setTabOrder(FButton2, FEdit2);
  setTabOrder(FEdit2, FButton3);
  setTabOrder(FButton3, FButton4);
  setTabOrder(FButton4, FButton5);
  setTabOrder(FButton5, FListBox1);
}

void TForm1::ConnectEvents() {
  // Drops are taken anywhere: every control hands them to the window's intake, and the edits
  // do not insert dropped names as text.
  installEventFilter(this);
  for (QWidget* child : findChildren<QWidget*>()) {
    child->setAcceptDrops(true);
    child->installEventFilter(this);
  }

  connect(FEdit1, &QLineEdit::textEdited, this,
          [this](const QString& text) { FModel.SetEdit1Text(text.toStdU16String()); });
  connect(FEdit2, &QLineEdit::textEdited, this,
          [this](const QString& text) { FModel.SetEdit2Text(text.toStdU16String()); });
  // The selection, not the current row: the list makes its first row current when it takes
  // the focus, which selects nothing.
  connect(FListBox1, &QListWidget::itemSelectionChanged, this, [this] {
    if (!FRefreshing) FModel.SetItemIndex(SelectedRow());
  });
  connect(FButton2, &QPushButton::clicked, this, [this] { FModel.Button2Click(); });
  connect(FButton3, &QPushButton::clicked, this, [this] { FModel.Button3Click(); });
  connect(FButton4, &QPushButton::clicked, this, [this] { FModel.Button4Click(); });
  connect(FButton5, &QPushButton::clicked, this, [this] { FModel.Button5Click(); });
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: return TakeDrop(event);
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      // The second press of a double click is a press as well.
      const auto button = static_cast<QMouseEvent*>(event)->button();
      if (watched == FButton1) FModel.Button1MouseDown(ModelButton(button));
      if (watched == FEdit1) FModel.Edit1MouseDown();
      if (watched == FListBox1->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        FModel.ListBox1DblClick();
      }
      break;
    }
    case QEvent::Leave:
      if (watched == FButton1) FModel.Button1MouseLeave();
      if (watched == FEdit1) FModel.Edit1MouseLeave();
      break;
    case QEvent::FocusIn: {
      // Entering the button, by Tab or by the mouse; not the window regaining the focus
      // after a dialog.
      const auto reason = static_cast<QFocusEvent*>(event)->reason();
      if (watched == FButton2 && reason != Qt::ActiveWindowFocusReason &&
          reason != Qt::PopupFocusReason) {
        FModel.Button2Enter();
      }
      break;
    }
    case QEvent::KeyPress:
      if (watched == FListBox1 && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        FModel.ListBox1KeyDown(kVkDelete);
        return true;
      }
      break;
    default: break;
  }
  return QWidget::eventFilter(watched, event);
}

bool TForm1::TakeDrop(QEvent* event) {
  auto* drop = static_cast<QDropEvent*>(event);
  if (!CarriesLocalFiles(drop->mimeData())) {
    drop->ignore();
    return true;
  }
  drop->setDropAction(Qt::CopyAction);
  drop->accept();
  if (event->type() != QEvent::Drop) return true;
  std::vector<std::u16string> names;
  for (const QUrl& url : drop->mimeData()->urls()) {
    if (url.isLocalFile()) names.push_back(DroppedPath(url));
  }
  FModel.FormFilesDropped(names);
  return true;
}

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (FShown) return;
  FShown = true;
  const auto arguments = std::move(FArguments);
  FArguments.clear();
  FModel.FormShow(arguments);
}

void TForm1::closeEvent(QCloseEvent* event) {
  // A running job blocks the window; it cannot be closed under the job's feet.
  if (FModel.Busy()) {
    event->ignore();
    return;
  }
  event->accept();
  if (FEndProgram) FEndProgram();
}

int TForm1::SelectedRow() const {
  const QList<QListWidgetItem*> selected = FListBox1->selectedItems();
  return selected.isEmpty() ? -1 : FListBox1->row(selected.front());
}

void TForm1::Refresh() {
  FRefreshing = true;
  if (FShownItemsVersion != FModel.ItemsVersion()) {
    FShownItemsVersion = FModel.ItemsVersion();
    FListBox1->clear();
    for (const auto& item : FModel.Items()) FListBox1->addItem(ToQString(item));
  }
  if (SelectedRow() != FModel.ItemIndex()) {
    if (FModel.ItemIndex() < 0) {
      FListBox1->clearSelection();
    } else {
      FListBox1->setCurrentRow(FModel.ItemIndex(), QItemSelectionModel::ClearAndSelect);
    }
  }

  const QString edit1 = ToQString(FModel.Edit1Text());
  if (FEdit1->text() != edit1) FEdit1->setText(edit1);
  FEdit1->setEchoMode(FModel.Edit1Masked() ? QLineEdit::Password : QLineEdit::Normal);
  const QString edit2 = ToQString(FModel.Edit2Text());
  if (FEdit2->text() != edit2) FEdit2->setText(edit2);

  QString caption = QString::fromStdU16String(std::u16string(FModel.Button3Caption()));
  if (FModel.JobProgress() >= 0) caption += QStringLiteral("\n%1%").arg(FModel.JobProgress());
  FButton3->setText(caption);
  FRefreshing = false;

  // The job runs on this thread: let the window repaint now and then, without taking input.
  if (FModel.Busy() && (!FWasBusy || FSincePump.elapsed() >= kPumpIntervalMs)) {
    FSincePump.start();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }
  FWasBusy = FModel.Busy();
}
