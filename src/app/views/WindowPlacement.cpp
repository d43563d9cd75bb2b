// Placing a window of the design's size inside the screen's free area.
#include "app/views/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

QRect PlaceOnScreen(QSize design, const QRect& area) {
  const QSize room(area.width() - kFrameWidthAllowance, area.height() - kFrameHeightAllowance);
  const QSize size = design.boundedTo(room).expandedTo(QSize(1, 1));
  QPoint topLeft = area.center() - QRect(QPoint(0, 0), size).center();
  // Never past the right or bottom edge with the frame, never before the left or top edge.
  topLeft.setX(std::min(topLeft.x(), area.left() + room.width() - size.width()));
  topLeft.setY(std::min(topLeft.y(), area.top() + room.height() - size.height()));
  topLeft.setX(std::max(topLeft.x(), area.left()));
  topLeft.setY(std::max(topLeft.y(), area.top()));
  return QRect(topLeft, size);
}

void PlaceOnPrimaryScreen(QWidget& window, QSize design) {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) {
    window.resize(design);
    return;
  }
  const QRect place = PlaceOnScreen(design, screen->availableGeometry());
  window.resize(place.size());
  window.move(place.topLeft());
}
