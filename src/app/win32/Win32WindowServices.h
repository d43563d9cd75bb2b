// The outside world of the window's model, served by Win32 and the shell: message boxes
// without icon owned by the main window, the secret clipboard, the common save dialog, the help
// window shown modally, the program's end, and folders and documents opened through the shell.
#pragma once

#include <windows.h>

#include "app/model/WindowServices.h"

class TForm2;

class TWin32WindowServices final : public TWindowServices {
 public:
  // The window that owns the message boxes and dialogs, and the help window.
  void SetWindows(HWND mainWindow, TForm2* helpWindow);

  bool AskYesNo(std::u16string_view text, std::u16string_view caption) override;
  void ShowMessage(std::u16string_view text, std::u16string_view caption) override;
  bool CopyPassword(const std::u16string& text) override;
  bool ChooseSaveName(std::u16string& fileName, const std::u16string& initialFolder) override;
  void ShowHelpWindow() override;
  void Terminate() override;
  // Starts "explorer.exe" with the folder as its parameter.
  void OpenFolder(const std::u16string& path) override;
  // The shell's default action on the document, in the document's folder.
  void OpenDocument(const std::u16string& path) override;

 private:
  HWND FMainWindow = nullptr;
  TForm2* FHelpWindow = nullptr;
};
