// Where the windows open: the design size centred in the work area when there is room for it,
// smaller and still whole on the screen when there is not (large scaling on a small screen).
#include "app/model/WindowPlacement.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Text(const TWindowPlace& p) {
  return std::to_string(p.Left) + "," + std::to_string(p.Top) + " " +
         std::to_string(p.ClientWidth) + "x" + std::to_string(p.ClientHeight);
}

TEST(WindowPlacementTest, TheWindowStaysWholeInsideTheWorkArea) {
  struct Case {
    const char* What;
    int DesignWidth, DesignHeight, FrameWidth, FrameHeight;
    TScreenRect Area;
    TWindowPlace Expected;
  };
  const Case cases[] = {
      {"room enough: the design size, centred",
       884,
       275,
       16,
       40,
       {0, 0, 1280, 800},
       {190, 242, 884, 275}},
      {"a panel at the top, on a second screen",
       884,
       275,
       16,
       40,
       {1280, 30, 1920, 1050},
       {1790, 397, 884, 275}},
      // 1280 x 800 at 150 %: 853 x 533 logical pixels.
      {"Qt, 150 % on 1280 x 800: narrower, from the left edge",
       884,
       275,
       16,
       40,
       {0, 0, 853, 533},
       {0, 109, 837, 275}},
      {"Win32, 150 % on 1280 x 800 in device pixels",
       1326,
       413,
       16,
       39,
       {0, 0, 1280, 760},
       {0, 154, 1264, 413}},
      {"the help window at 200 % on 1280 x 800",
       709,
       450,
       16,
       40,
       {0, 0, 640, 400},
       {0, 0, 624, 360}},
      {"a work area smaller than the frame", 884, 275, 16, 40, {0, 0, 10, 10}, {0, 0, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const TWindowPlace place =
        PlaceInWorkArea(c.DesignWidth, c.DesignHeight, c.FrameWidth, c.FrameHeight, c.Area);
    EXPECT_EQ(Text(place), Text(c.Expected));
    if (c.Area.Width < c.FrameWidth || c.Area.Height < c.FrameHeight) continue;
    EXPECT_GE(place.Left, c.Area.Left);
    EXPECT_GE(place.Top, c.Area.Top);
    EXPECT_LE(place.Left + place.ClientWidth + c.FrameWidth, c.Area.Left + c.Area.Width);
    EXPECT_LE(place.Top + place.ClientHeight + c.FrameHeight, c.Area.Top + c.Area.Height);
  }
}

}  // namespace
