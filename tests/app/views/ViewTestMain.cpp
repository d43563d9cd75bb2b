// Runs the view tests inside one QApplication on the offscreen platform (unless the caller
// chose another), with the program's translations and font substitutions installed. The
// offscreen screen is a laptop's 1280 × 800 (its own default, 800 × 600, is narrower than the
// main window's design).
#include <gtest/gtest.h>

#include <QApplication>

#include "app/views/AppSetup.h"
#include "app/views/DesignFonts.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + SORVANE_TEST_SCREEN);
  }
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  InstallJapaneseTranslations(app);
  InstallFontSubstitutions();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
