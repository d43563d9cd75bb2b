// Message boxes, clipboard, save dialog, help window and desktop services through Qt.
#include "app/views/QtWindowServices.h"

#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>
#include <QUrl>

#include "app/views/ClipboardKeeper.h"

namespace {

QString ToQString(std::u16string_view text) {
  return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

// The title bar belongs to the window manager, whose buttons and icon take room of their own:
// a box only as wide as its text cuts its title short, or hides a short one altogether.
constexpr int kTitleBarChrome = 160;

// Qt puts the program's name in the place of an empty title; a zero-width space keeps the
// title bar empty, as the caption says.
QString TitleOf(std::u16string_view caption) {
  return caption.empty() ? QString(QChar(0x200B)) : ToQString(caption);
}

// The width a box needs for its title: the title in a bold face a quarter larger than the
// box's own (window managers draw titles that way or smaller), plus the title bar's chrome.
int TitleWidth(const QMessageBox& box) {
  QFont font = box.font();
  font.setBold(true);
  if (font.pixelSize() > 0) {
    font.setPixelSize(font.pixelSize() * 5 / 4);
  } else {
    font.setPointSizeF(font.pointSizeF() * 1.25);
  }
  return QFontMetrics(font).horizontalAdvance(box.windowTitle()) + kTitleBarChrome;
}

// A plain box: no icon, the text as body, the caption as title, the first button the default,
// wide enough for its title.
int RunMessageBox(QWidget* parent, std::u16string_view text, std::u16string_view caption,
                  QMessageBox::StandardButtons buttons, QMessageBox::StandardButton first) {
  QMessageBox box(QMessageBox::NoIcon, TitleOf(caption), ToQString(text), buttons, parent);
  box.setObjectName(QStringLiteral("MessageBox"));
  box.setDefaultButton(first);
  // QMessageBox sizes itself from its layout; a spacer across the bottom row widens it.
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
    grid->addItem(new QSpacerItem(TitleWidth(box), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                  grid->rowCount(), 0, 1, grid->columnCount());
  }
  return box.exec();
}

}  // namespace

TQtWindowServices::TQtWindowServices(TClipboardKeeper& clipboard) : FClipboard(clipboard) {}

void TQtWindowServices::SetWindows(QWidget* mainWindow, QDialog* helpWindow) {
  FMainWindow = mainWindow;
  FHelpWindow = helpWindow;
}

bool TQtWindowServices::AskYesNo(std::u16string_view text, std::u16string_view caption) {
  return RunMessageBox(FMainWindow, text, caption, QMessageBox::Yes | QMessageBox::No,
                       QMessageBox::Yes) == QMessageBox::Yes;
}

void TQtWindowServices::ShowMessage(std::u16string_view text, std::u16string_view caption) {
  RunMessageBox(FMainWindow, text, caption, QMessageBox::Ok, QMessageBox::Ok);
}

bool TQtWindowServices::CopyPassword(const std::u16string& text) {
  return FClipboard.PutSecret(ToQString(text));
}

bool TQtWindowServices::ChooseSaveName(std::u16string& fileName,
                                       const std::u16string& initialFolder) {
  // A name with a folder of its own starts there; a bare name starts in the initial folder.
  const QString name = ToQString(fileName);
  const QString start = name.contains(QLatin1Char('/')) ? name : ToQString(initialFolder) + name;
  // The job asks before it overwrites an existing archive, so the dialog does not.
  const QString chosen = QFileDialog::getSaveFileName(FMainWindow, QString(), start, QString(),
                                                      nullptr, QFileDialog::DontConfirmOverwrite);
  if (chosen.isEmpty()) return false;
  fileName = chosen.toStdU16String();
  return true;
}

void TQtWindowServices::ShowHelpWindow() {
  if (FHelpWindow) FHelpWindow->exec();
}

void TQtWindowServices::Terminate() {
  QMetaObject::invokeMethod(&FClipboard, &TClipboardKeeper::EndProgram, Qt::QueuedConnection);
}

void TQtWindowServices::OpenFolder(const std::u16string& path) {
  QDesktopServices::openUrl(QUrl::fromLocalFile(ToQString(path)));
}

void TQtWindowServices::OpenDocument(const std::u16string& path) {
  QDesktopServices::openUrl(QUrl::fromLocalFile(ToQString(path)));
}
