// Design font names mapped onto the system's CJK fonts.
#include "app/views/DesignFonts.h"

#include <QStringList>

namespace {

QString Face(std::u16string_view face) { return QString::fromStdU16String(std::u16string(face)); }

}  // namespace

void InstallFontSubstitutions() {
  QFont::insertSubstitutions(Face(kFaceGothic),
                             {QStringLiteral("Noto Sans Mono CJK JP"), QStringLiteral("IPAGothic"),
                              QStringLiteral("VL Gothic"), QStringLiteral("Noto Sans CJK JP")});
  QFont::insertSubstitutions(Face(kFacePGothic),
                             {QStringLiteral("Noto Sans CJK JP"), QStringLiteral("IPAPGothic"),
                              QStringLiteral("VL PGothic")});
  QFont::insertSubstitutions(Face(kFaceMincho),
                             {QStringLiteral("Noto Serif CJK JP"), QStringLiteral("IPAMincho"),
                              QStringLiteral("IPAPMincho")});
  // Latin text in Tahoma; Japanese in it falls back to the Gothic face, as on Windows.
  QFont::insertSubstitutions(Face(kFaceTahoma),
                             {QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans CJK JP")});
}

QFont DesignFont(TFontRole role) {
  const TFontDesign& design = FontDesign(role);
  QFont font(Face(design.Face));
  font.setPixelSize(design.PixelHeight);
  font.setWeight(QFont::Normal);
  font.setItalic(false);
  return font;
}
