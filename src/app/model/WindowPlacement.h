// Where a window opens: its design size, centred in the free area of the screen (the work
// area: the screen less its panels and taskbar), and no larger than that area. With a large
// display scaling on a small screen (150 % on 1280 × 800 leaves 853 × 533 logical pixels) the
// design size does not fit; the window is then made smaller, so that its title bar, its borders
// and the buttons at its left stay on the screen. Toolkit-free: both views place their windows
// with it, in their own pixels.
#pragma once

struct TScreenRect {
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
  bool operator==(const TScreenRect&) const = default;
};

struct TWindowPlace {
  int Left = 0;  // the frame's top-left corner
  int Top = 0;
  int ClientWidth = 0;
  int ClientHeight = 0;
  bool operator==(const TWindowPlace&) const = default;
};

// `frameWidth` and `frameHeight`: what the window's frame adds to its client area (title bar
// and borders).
TWindowPlace PlaceInWorkArea(int designWidth, int designHeight, int frameWidth, int frameHeight,
                             const TScreenRect& workArea);
