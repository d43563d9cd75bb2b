// Where a window opens: its design size, centred in the free area of the screen, and no larger
// than that area. With a large display scaling on a small screen (150 % on 1280 × 800 leaves
// 853 × 533 logical pixels) the design size does not fit; the window is then made smaller, so
// that its title bar, its borders and the ends of its edit fields stay on the screen.
#pragma once

#include <QRect>
#include <QSize>

class QWidget;

// Room kept for the window manager's frame around the client area: the title bar above, a
// border on every side. The frame is only known once the window is shown.
inline constexpr int kFrameWidthAllowance = 16;
inline constexpr int kFrameHeightAllowance = 40;

// The client size and the frame's top-left corner of a window of `design` size in `area`.
QRect PlaceOnScreen(QSize design, const QRect& area);

// Gives `window` the size and place PlaceOnScreen finds on the primary screen.
void PlaceOnPrimaryScreen(QWidget& window, QSize design);
