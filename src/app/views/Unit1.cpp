// The main window's controls, made and placed from the design, and the forwarding of their
// events.
#include "app/views/Unit1.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QUrl>

#include "app/model/MainWindowModel.h"
#include "app/model/WindowDesign.h"
#include "app/views/WindowPlacement.h"
#include "platform/Text.h"

namespace {

// How often a running job lets the window repaint.
constexpr qint64 kPumpIntervalMs = 50;

QString ToQString(const std::u16string& text) { return QString::fromStdU16String(text); }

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
    : FModel(model),
      FArguments(std::move(arguments)),
      FEndProgram(std::move(endProgram)),
      FControls(*this, kMainWindowDesign) {
  setAcceptDrops(true);
  FButton1 = FControls.As<QPushButton>(mcButton1);
  FEdit1 = FControls.As<QLineEdit>(mcEdit1);
  FButton2 = FControls.As<QPushButton>(mcButton2);
  FEdit2 = FControls.As<QLineEdit>(mcEdit2);
  FButton3 = FControls.As<QPushButton>(mcButton3);
  FButton4 = FControls.As<QPushButton>(mcButton4);
  FButton5 = FControls.As<QPushButton>(mcButton5);
  FListBox1 = FControls.As<QListWidget>(mcListBox1);
  FCheckBox1 = FControls.As<QCheckBox>(mcCheckBox1);
  ConnectEvents();
  FModel.SetOnChange([this] { Refresh(); });
  Refresh();
  PlaceOnPrimaryScreen(*this, FControls.DesignSize());
  FControls.Layout();
}

void TForm1::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  FControls.Layout();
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
  // The box shows the model's choice: a change the model does not take is undone at once.
  connect(FCheckBox1, &QCheckBox::clicked, this, [this](bool checked) {
    FModel.SetEncryption(checked ? zeAes256 : zeTraditional);
    Refresh();
  });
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
  FCheckBox1->setChecked(FModel.Encryption() == zeAes256);
  // The choice belongs to a running job until its clean-up.
  FCheckBox1->setEnabled(!FModel.Busy());
  FRefreshing = false;

  // The job runs on this thread: let the window repaint now and then, without taking input.
  if (FModel.Busy() && (!FWasBusy || FSincePump.elapsed() >= kPumpIntervalMs)) {
    FSincePump.start();
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }
  FWasBusy = FModel.Busy();
}
