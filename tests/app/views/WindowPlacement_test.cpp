// Where the windows open: the design size centred on a screen that has room for it, smaller and
// still whole on one that has not (large display scaling on a small screen).
#include "app/views/WindowPlacement.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QWidget>

namespace {

std::string Text(const QRect& r) {
  return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) +
         "x" + std::to_string(r.height());
}

TEST(WindowPlacementTest, TheWindowStaysWholeInsideTheFreeArea) {
  struct Case {
    const char* What;
    QSize Design;
    QRect Area;
    QRect Expected;  // client size, frame's top-left
  };
  const Case cases[] = {
      {"room enough: the design size, centred",
       {884, 275},
       {0, 0, 1280, 800},
       {198, 262, 884, 275}},
      {"a panel at the top and a second screen",
       {884, 275},
       {1280, 30, 1920, 1050},
       {1798, 417, 884, 275}},
      // 1280 x 800 at 150 %: 853 x 533 logical pixels.
      {"150 % on 1280 x 800: narrower, from the left edge",
       {884, 275},
       {0, 0, 853, 533},
       {0, 129, 837, 275}},
      {"the help window at 200 % on 1280 x 800", {709, 450}, {0, 0, 640, 400}, {0, 0, 624, 360}},
      {"a screen smaller than the frame", {884, 275}, {0, 0, 10, 10}, {0, 0, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const QRect place = PlaceOnScreen(c.Design, c.Area);
    EXPECT_EQ(Text(place), Text(c.Expected));
    if (c.Area.width() > kFrameWidthAllowance && c.Area.height() > kFrameHeightAllowance) {
      EXPECT_GE(place.left(), c.Area.left());
      EXPECT_GE(place.top(), c.Area.top());
      EXPECT_LE(place.right() + kFrameWidthAllowance, c.Area.right());
      EXPECT_LE(place.bottom() + kFrameHeightAllowance, c.Area.bottom());
    }
  }
}

TEST(WindowPlacementTest, AWindowIsPlacedOnThePrimaryScreen) {
  QWidget window;
  PlaceOnPrimaryScreen(window, QSize(884, 275));
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_EQ(Text(QRect(window.pos(), window.size())), Text(PlaceOnScreen(QSize(884, 275), area)));
}

}  // namespace
