// Qt's Japanese translations for the standard buttons and dialogs.
#include "app/views/AppSetup.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

void InstallJapaneseTranslations(QCoreApplication& app) {
  auto* translator = new QTranslator(&app);
  if (translator->load(QStringLiteral("qtbase_ja"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(translator);
  } else {
    delete translator;
  }
}
