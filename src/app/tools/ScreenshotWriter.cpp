// sorvane-screenshots: renders the main window (with a few listed items and a generated
// password shown) and the help window to PNG files, for the README. Run it under a real X
// server such as Xvfb (scripts/screenshots.sh) so the fonts render as on a desktop.
// Usage: sorvane-screenshots <folder>   writes <folder>/form1.png and <folder>/form2.png
//        sorvane-screenshots <folder> --messages   writes <folder>/message-N.png for each of
//        the job's message boxes, with the window manager's frame (run a window manager on the
//        X server to see the title bars).
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <cstdio>

#include "app/model/HelpWindowModel.h"
#include "app/model/JobMessages.h"
#include "app/model/MainWindowModel.h"
#include "app/views/AppSetup.h"
#include "app/views/ClipboardKeeper.h"
#include "app/views/DesignFonts.h"
#include "app/views/QtWindowServices.h"
#include "app/views/Unit1.h"
#include "app/views/Unit2.h"
#include "components/SvPackParts.h"

namespace {

// Fixed draws, so the pictures do not change from run to run.
uint32_t FixedDraw(uint32_t bound) {
  static uint32_t next = 7;
  next = (next * 13 + 5) % 97;
  return next % bound;
}

bool Save(QWidget& window, const QString& path) {
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) return false;
  QTest::qWait(200);
  return window.grab().save(path);
}

// Shows each message box of the job and photographs it from the screen, frame included.
bool SaveMessageBoxes(TQtWindowServices& services, const QString& folder) {
  struct Box {
    const TWindowMessage* Message;
    bool Question;
  };
  const Box boxes[] = {{&kMsgNoArchiveName, false},   {&kMsgOverwrite, true},
                       {&kMsgNoPassword, true},       {&kMsgShortPassword, true},
                       {&kMsgNotAllProcessed, false}, {&kMsgPasswordCopied, false},
                       {&kMsgFailure, false}};
  bool saved = true;
  int number = 0;
  for (const Box& box : boxes) {
    const QString path = folder + QStringLiteral("/message-%1.png").arg(++number);
    QTimer::singleShot(1000, [&saved, path] {
      QWidget* shown = QApplication::activeModalWidget();
      if (!shown) {
        saved = false;
        return;
      }
      const QRect frame = shown->frameGeometry();
      saved = shown->screen()
                  ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
                  .save(path) &&
              saved;
      static_cast<QDialog*>(shown)->done(QMessageBox::Ok);
    });
    if (box.Question) {
      services.AskYesNo(box.Message->Text, box.Message->Caption);
    } else {
      services.ShowMessage(box.Message->Text, box.Message->Caption);
    }
  }
  return saved;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const bool messages =
      argc == 3 && QString::fromLocal8Bit(argv[2]) == QStringLiteral("--messages");
  if (argc != 2 && !messages) {
    std::fprintf(stderr, "usage: sorvane-screenshots <folder> [--messages]\n");
    return 2;
  }
  InstallJapaneseTranslations(app);
  InstallFontSubstitutions();
  const QString folder = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(folder);

  TClipboardKeeper clipboard;
  TQtWindowServices services(clipboard);
  const auto components = NewEngineComponents();
  TMainWindowModel model(services, *components, &FixedDraw);
  THelpWindowModel helpModel(services, ProgramFolder());
  TForm1 form1(model, {}, [] {});
  TForm2 form2(helpModel, nullptr);

  if (messages) {
    if (SaveMessageBoxes(services, folder)) return 0;
    std::fprintf(stderr, "sorvane-screenshots: cannot photograph the message boxes\n");
    return 1;
  }

  model.FormFilesDropped({u"/home/yamada/見積書/2024年度見積書.xlsx", u"/home/yamada/見積書/図面",
                          u"/home/yamada/見積書/仕様説明.pdf"});
  model.Button1MouseDown(TMouseButton::mbLeft);
  if (!Save(form1, folder + QStringLiteral("/form1.png")) ||
      !Save(form2, folder + QStringLiteral("/form2.png"))) {
    std::fprintf(stderr, "sorvane-screenshots: cannot write the pictures\n");
    return 1;
  }
  return 0;
}
