// Placing a window of the design's size inside the screen's work area.
#include "app/model/WindowPlacement.h"

#include <algorithm>

TWindowPlace PlaceInWorkArea(int designWidth, int designHeight, int frameWidth, int frameHeight,
                             const TScreenRect& workArea) {
  TWindowPlace place;
  place.ClientWidth = std::max(1, std::min(designWidth, workArea.Width - frameWidth));
  place.ClientHeight = std::max(1, std::min(designHeight, workArea.Height - frameHeight));
  const int outerWidth = place.ClientWidth + frameWidth;
  const int outerHeight = place.ClientHeight + frameHeight;
  // Centred; where the area is too small even so, the top-left corner stays on the screen.
  place.Left = std::max(workArea.Left, workArea.Left + (workArea.Width - outerWidth) / 2);
  place.Top = std::max(workArea.Top, workArea.Top + (workArea.Height - outerHeight) / 2);
  return place;
}
