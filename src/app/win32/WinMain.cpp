// sorvane.exe: the Windows program. Takes the command line (blanking passwords in the process's
// command line at once), creates the main window and then the hidden help window over the
// shared model, and runs the message loop, in which Tab moves between the controls. The program
// ends when the main window is closed, or after a job started with items.
#include <windows.h>

#include <commctrl.h>
#include <shlobj.h>

#include "app/model/CommandLine.h"
#include "app/model/HelpWindowModel.h"
#include "app/model/MainWindowModel.h"
#include "app/win32/Unit1.h"
#include "app/win32/Unit2.h"
#include "app/win32/Win32WindowServices.h"
#include "components/SvPackParts.h"
#include "platform/FileSystem.h"
#include "platform/HostEnvironment.h"
#include "platform/Random.h"

namespace {

// The places of the help window's buttons: the current user's SendTo folder, the folder the
// help text names for the installation, and the manual beside the program.
THelpPlaces WindowsHelpPlaces() {
  wchar_t appData[MAX_PATH + 1] = {};
  ::SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appData);
  const std::wstring sendTo = std::wstring(appData) + L"\\Microsoft\\Windows\\SendTo";
  return {std::u16string(sendTo.begin(), sendTo.end()), u"C:\\ProgramData",
          ExecutableDirectory() + std::u16string(kManualFileName)};
}

}  // namespace

int main(int argc, char** argv) {
  KeepProcessPrivate();  // before the password arrives (from "pwd=" or typed)
  UseLeanThreads();
  std::vector<std::u16string> arguments = TakeArguments(argc, argv);

  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_BAR_CLASSES};
  ::InitCommonControlsEx(&controls);

  TWin32WindowServices services;
  const auto components = NewEngineComponents();
  TMainWindowModel model(services, *components, &SecureRandomBelow);
  THelpWindowModel helpModel(services, WindowsHelpPlaces());

  TForm1 form1(instance, model, std::move(arguments));
  TForm2 form2(instance, helpModel);
  services.SetWindows(form1.Handle(), &form2);
  form1.Show(SW_SHOWNORMAL);

  MSG message{};
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (form1.TakeDialogMessage(message)) continue;
    ::TranslateMessage(&message);
    ::DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}
