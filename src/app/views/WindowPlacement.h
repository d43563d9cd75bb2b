// Opening a Qt window at its design size inside the primary screen's free area (see
// app/model/WindowPlacement.h).
#pragma once

#include <QSize>

class QWidget;

// Room kept for the window manager's frame around the client area, which is only known once
// the window is shown: a border on every side and the title bar above.
inline constexpr int kFrameWidthAllowance = 16;
inline constexpr int kFrameHeightAllowance = 40;

// Resizes and moves `window`: its design size, made smaller where the screen has no room for it.
void PlaceOnPrimaryScreen(QWidget& window, QSize design);
