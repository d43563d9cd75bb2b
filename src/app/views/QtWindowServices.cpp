// Message boxes, clipboard, save dialog, help window and desktop services through Qt.
#include "app/views/QtWindowServices.h"

#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

#include "app/views/ClipboardKeeper.h"

namespace {

QString ToQString(std::u16string_view text) {
  return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

// A plain box: no icon, the text as body, the caption as title, the first button the default.
int RunMessageBox(QWidget* parent, std::u16string_view text, std::u16string_view caption,
                  QMessageBox::StandardButtons buttons, QMessageBox::StandardButton first) {
  QMessageBox box(QMessageBox::NoIcon, ToQString(caption), ToQString(text), buttons, parent);
  box.setObjectName(QStringLiteral("MessageBox"));
  box.setDefaultButton(first);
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
