// The fonts of the window design, by role, and the mapping of the design's faces onto the
// Japanese fonts a Linux desktop has: the Gothic (sans) faces onto Noto Sans CJK JP (the
// fixed-pitch one onto its monospaced form), the Mincho (serif) face onto Noto Serif CJK JP,
// with the IPA and VL fonts as further choices.
#pragma once

#include <QFont>
#include <QString>

#include "app/model/WindowDesign.h"

// Registers the substitutions once, before the first window is built.
void InstallFontSubstitutions();

// The regular font of the design for `role`: its face, its characters as high as the design
// says, in pixels.
QFont DesignFont(TFontRole role);
