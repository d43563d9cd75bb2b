// The controls of a window design as Qt widgets, and their places from the design's layout:
// both Qt windows are built and laid out by this one piece, from the tables of
// app/model/WindowDesign.h. Panels are raised frames holding their controls; a push button
// is pressed by Enter as well as by Space when it has the focus, as on Windows.
#pragma once

#include <QWidget>
#include <vector>

#include "app/model/WindowDesign.h"

class TDesignedControls {
 public:
  // Gives `window` the design's name, caption, font, background and minimum size, and makes
  // the controls of the table inside it: named, captioned, with their hints as tooltips and
  // their fonts, in the designed focus order, the controls taking the focus above the others.
  TDesignedControls(QWidget& window, const TWindowDesign& design);

  QWidget* operator[](int index) const { return FWidgets[static_cast<size_t>(index)]; }
  template <class T>
  T* As(int index) const {
    return static_cast<T*>(FWidgets[static_cast<size_t>(index)]);
  }

  // Places every control where the layout puts it in the window's client area, and narrows
  // the captions that would not fit their buttons.
  void Layout();

  // The design client size (Qt scales it to the screen itself).
  QSize DesignSize() const;

 private:
  void FitCaption(int index);

  QWidget& FWindow;
  const TWindowDesign& FDesign;
  std::vector<QWidget*> FWidgets;
  std::vector<QSize> FFittedAt;
};
