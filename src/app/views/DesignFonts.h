// The fonts of the window design, by the names the design gives them, and their mapping onto
// the Japanese fonts a Linux desktop has: the Gothic (sans) faces onto Noto Sans CJK JP (the
// fixed-pitch one onto its monospaced form), the Mincho (serif) face onto Noto Serif CJK JP,
// with the IPA and VL fonts as further choices.
#pragma once

#include <QFont>
#include <QString>

inline const QString kFontGothic = QStringLiteral("ＭＳ ゴシック");
inline const QString kFontPGothic = QStringLiteral("ＭＳ Ｐゴシック");
inline const QString kFontMincho = QStringLiteral("ＭＳ 明朝");
inline const QString kFontTahoma = QStringLiteral("Tahoma");

// Registers the substitutions once, before the first window is built.
void InstallFontSubstitutions();

// A regular font of the design family whose characters are `pixelHeight` pixels high.
QFont DesignFont(const QString& family, int pixelHeight);
