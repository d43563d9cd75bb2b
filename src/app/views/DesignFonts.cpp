// Design font names mapped onto the system's CJK fonts.
#include "app/views/DesignFonts.h"

#include <QStringList>

void InstallFontSubstitutions() {
  QFont::insertSubstitutions(kFontGothic,
                             {QStringLiteral("Noto Sans Mono CJK JP"), QStringLiteral("IPAGothic"),
                              QStringLiteral("VL Gothic"), QStringLiteral("Noto Sans CJK JP")});
  QFont::insertSubstitutions(kFontPGothic,
                             {QStringLiteral("Noto Sans CJK JP"), QStringLiteral("IPAPGothic"),
                              QStringLiteral("VL PGothic")});
  QFont::insertSubstitutions(kFontMincho,
                             {QStringLiteral("Noto Serif CJK JP"), QStringLiteral("IPAMincho"),
                              QStringLiteral("IPAPMincho")});
  // Latin text in Tahoma; Japanese in it falls back to the Gothic face, as on Windows.
  QFont::insertSubstitutions(kFontTahoma,
                             {QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans CJK JP")});
}

QFont DesignFont(const QString& family, int pixelHeight) {
  QFont font(family);
  font.setPixelSize(pixelHeight);
  font.setWeight(QFont::Normal);
  font.setItalic(false);
  return font;
}
