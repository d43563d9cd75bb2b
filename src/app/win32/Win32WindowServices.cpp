// Message boxes, clipboard, save dialog, help window and shell services through Win32.
#include "app/win32/Win32WindowServices.h"

#include <commdlg.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "app/win32/SecretClipboard.h"
#include "app/win32/Unit1.h"
#include "app/win32/Unit2.h"

namespace {

std::wstring Wide(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

// The platform's plain message box: no icon, modal to the main window, the first button the
// default one.
int RunMessageBox(HWND owner, std::u16string_view text, std::u16string_view caption, UINT buttons) {
  return ::MessageBoxW(owner, Wide(text).c_str(), Wide(caption).c_str(),
                       buttons | MB_DEFBUTTON1 | MB_SETFOREGROUND);
}

}  // namespace

void TWin32WindowServices::SetWindows(HWND mainWindow, TForm2* helpWindow) {
  FMainWindow = mainWindow;
  FHelpWindow = helpWindow;
}

bool TWin32WindowServices::AskYesNo(std::u16string_view text, std::u16string_view caption) {
  return RunMessageBox(FMainWindow, text, caption, MB_YESNO) == IDYES;
}

void TWin32WindowServices::ShowMessage(std::u16string_view text, std::u16string_view caption) {
  RunMessageBox(FMainWindow, text, caption, MB_OK);
}

bool TWin32WindowServices::CopyPassword(const std::u16string& text) {
  return PutSecretOnClipboard(FMainWindow, text);
}

bool TWin32WindowServices::ChooseSaveName(std::u16string& fileName,
                                          const std::u16string& initialFolder) {
  // The buffer holds the name the dialog starts with and receives the chosen one.
  std::vector<wchar_t> buffer(32768, L'\0');
  const std::wstring start = Wide(fileName);
  start.copy(buffer.data(), std::min(start.size(), buffer.size() - 1));
  const std::wstring folder = Wide(initialFolder);
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = FMainWindow;
  dialog.lpstrFile = buffer.data();
  dialog.nMaxFile = static_cast<DWORD>(buffer.size());
  dialog.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
  // No filter and no default extension; the job asks before it overwrites, so the dialog does
  // not; the process's current folder stays where it was.
  dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_NOCHANGEDIR |
                 OFN_PATHMUSTEXIST;
  if (!::GetSaveFileNameW(&dialog)) return false;
  fileName = std::u16string(buffer.data(), buffer.data() + std::wcslen(buffer.data()));
  return true;
}

void TWin32WindowServices::ShowHelpWindow() {
  if (FHelpWindow) FHelpWindow->ShowModal(FMainWindow);
}

void TWin32WindowServices::Terminate() {
  if (FMainWindow) ::PostMessageW(FMainWindow, kTerminateMessage, 0, 0);
}

void TWin32WindowServices::OpenFolder(const std::u16string& path) {
  ::ShellExecuteW(FMainWindow, nullptr, L"explorer.exe", Wide(path).c_str(), nullptr, SW_SHOW);
}

void TWin32WindowServices::OpenDocument(const std::u16string& path) {
  const std::wstring document = Wide(path);
  const std::wstring folder = document.substr(0, document.find_last_of(L"\\/") + 1);
  ::ShellExecuteW(FMainWindow, nullptr, document.c_str(), nullptr,
                  folder.empty() ? nullptr : folder.c_str(), SW_SHOW);
}
