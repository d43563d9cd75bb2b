// The program's start-up, its windows and its event loop. The program ends when the main window
// is closed or after a job started with items, through the clipboard keeper, which may keep
// serving the password from the background for a while.
#include "app/views/Program.h"

#include <QApplication>
#include <QIcon>

#include "app/model/CommandLine.h"
#include "app/model/HelpWindowModel.h"
#include "app/model/MainWindowModel.h"
#include "app/views/AppSetup.h"
#include "app/views/ClipboardKeeper.h"
#include "app/views/DesignFonts.h"
#include "app/views/QtWindowServices.h"
#include "app/views/Unit1.h"
#include "app/views/Unit2.h"
#include "components/SvPackParts.h"
#include "platform/HostEnvironment.h"
#include "platform/Random.h"

int RunProgram(int argc, char** argv, const std::function<void(TForm1&)>& beforeShow) {
  KeepProcessPrivate();  // before the password arrives (from "pwd=" or typed)
  UseLeanThreads();
  std::vector<std::u16string> arguments = TakeArguments(argc, argv);

  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  InstallJapaneseTranslations(app);
  InstallFontSubstitutions();
  // The launcher's name lets Wayland desktops match the window to sorvane.desktop; the icon
  // comes from the icon theme once installed, else from the program's own folder.
  QGuiApplication::setDesktopFileName(QStringLiteral("sorvane"));
  const std::u16string programFolder = ProgramFolder();
  QApplication::setWindowIcon(QIcon::fromTheme(
      QStringLiteral("sorvane"),
      QIcon(QString::fromStdU16String(programFolder) + QStringLiteral("sorvane.png"))));

  TClipboardKeeper clipboard;
  TQtWindowServices services(clipboard);
  const auto components = NewEngineComponents();
  TMainWindowModel model(services, *components, &SecureRandomBelow);
  THelpWindowModel helpModel(services, programFolder);

  TForm1 form1(model, std::move(arguments), [&clipboard] { clipboard.EndProgram(); });
  TForm2 form2(helpModel, &form1);
  services.SetWindows(&form1, &form2);
  if (beforeShow) beforeShow(form1);

  form1.show();
  return QApplication::exec();
}
