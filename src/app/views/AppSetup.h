// Start-up settings of the desktop program that are not part of a window.
#pragma once

class QCoreApplication;

// Loads Qt's own Japanese translations, so that the standard buttons of message boxes and
// dialogs read "はい", "いいえ", "OK" and so on. Without them the buttons stay in English.
void InstallJapaneseTranslations(QCoreApplication& app);
