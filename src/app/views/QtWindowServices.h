// The outside world of the window's model, served by Qt: message boxes without icon, the
// secret clipboard, the save dialog, the help window, the program's end and the desktop's
// default applications for folders and documents.
#pragma once

#include <QPointer>
#include <QWidget>

#include "app/model/WindowServices.h"

class QDialog;
class TClipboardKeeper;

class TQtWindowServices final : public TWindowServices {
 public:
  explicit TQtWindowServices(TClipboardKeeper& clipboard);

  // The window that owns the message boxes and dialogs, and the help window.
  void SetWindows(QWidget* mainWindow, QDialog* helpWindow);

  bool AskYesNo(std::u16string_view text, std::u16string_view caption) override;
  void ShowMessage(std::u16string_view text, std::u16string_view caption) override;
  bool CopyPassword(const std::u16string& text) override;
  bool ChooseSaveName(std::u16string& fileName, const std::u16string& initialFolder) override;
  void ShowHelpWindow() override;
  void Terminate() override;
  void OpenFolder(const std::u16string& path) override;
  void OpenDocument(const std::u16string& path) override;

 private:
  TClipboardKeeper& FClipboard;
  QPointer<QWidget> FMainWindow;
  QPointer<QDialog> FHelpWindow;
};
