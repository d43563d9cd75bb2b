// The outside world as the window's model sees it: questions and messages, the clipboard, the
// save dialog, the help window, ending the program, and opening folders and documents. The Qt
// views implement it; tests use a recording fake.
#pragma once

#include <string>
#include <string_view>

class TWindowServices {
 public:
  virtual ~TWindowServices() = default;

  // A modal message box without icon with the buttons Yes and No; true for Yes.
  virtual bool AskYesNo(std::u16string_view text, std::u16string_view caption) = 0;
  // A modal message box without icon with the button OK.
  virtual void ShowMessage(std::u16string_view text, std::u16string_view caption) = 0;

  // Puts the password on the clipboard, marked as a secret for clipboard-history tools. True
  // only when the clipboard now holds exactly this text and will keep holding it after the
  // program has ended (handed to a clipboard manager, or served from the background).
  virtual bool CopyPassword(const std::u16string& text) = 0;

  // Runs the save dialog, starting with `fileName` (a host path, may be empty) in
  // `initialFolder`. On confirmation `fileName` becomes the chosen host path and the result is
  // true; on cancel nothing changes.
  virtual bool ChooseSaveName(std::u16string& fileName, const std::u16string& initialFolder) = 0;

  // Shows the help window modally and returns when it is closed.
  virtual void ShowHelpWindow() = 0;

  // Asks the program to end once the current handler has returned.
  virtual void Terminate() = 0;

  // Opens a folder in the file manager, or a document with the desktop's default application
  // (host paths). Failures are the desktop's to show.
  virtual void OpenFolder(const std::u16string& path) = 0;
  virtual void OpenDocument(const std::u16string& path) = 0;
};
