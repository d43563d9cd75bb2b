// A Qt window placed inside the primary screen's free area.
#include "app/views/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "app/model/WindowPlacement.h"

// Sizes and moves a window so that it fits the primary screen's free area together with its frame
// allowance; without a primary screen the window only takes its design size and is not moved.
void PlaceOnPrimaryScreen(QWidget& window, QSize design) {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) {
    window.resize(design);
    return;
  }
  const QRect area = screen->availableGeometry();
  const TWindowPlace place =
      PlaceInWorkArea(design.width(), design.height(), kFrameWidthAllowance, kFrameHeightAllowance,
                      {area.x(), area.y(), area.width(), area.height()});
  window.resize(place.ClientWidth, place.ClientHeight);
  window.move(place.Left, place.Top);
}
