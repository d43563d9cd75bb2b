// The progress bar of `sorvane-zip create` on a terminal: one line on standard error, redrawn
// in place from the archive's save progress (0..90 % over the items, 100 % at the end) and the
// progress within the item being compressed. The line never reaches the terminal's last
// column, so the terminal never wraps it and a carriage return always leads back to its start;
// it is redrawn with plain spaces over what the last drawing left, which every terminal and
// every Windows console shows the same (no control sequences).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "components/SvPackProgress.h"

class TProgressBar {
 public:
  // `itemCount`: items the save will compress (spreads an item's progress over its share).
  // `columns` tells the terminal's width at each drawing (0: unknown, 80 is assumed).
  TProgressBar(int itemCount, std::function<int()> columns);
  ~TProgressBar();
  TProgressBar(const TProgressBar&) = delete;
  TProgressBar& operator=(const TProgressBar&) = delete;

  // After each item, and 100 at the end of the save.
  void SaveProgress(uint8_t percent);
  // Within the item being compressed.
  void ItemProgress(const std::u16string& storedName, uint8_t percent);
  // Erases the bar, so messages that follow start on a clean line.
  void Clear();

  // The line for `permille` and the printable `name` in at most `columns` - 1 columns.
  static std::string Line(int permille, const std::string& name, int columns);

 private:
  void Draw(int permille);

  TPackProgress FProgress;
  std::function<int()> FColumns;
  int FShownPermille = -1;
  std::u16string FStoredName;  // the item name FName was made from
  std::string FName;           // printable
  std::string FShownName;
  int FShownColumns = 0;  // the terminal's width at the last drawing
  int FDrawnWidth = 0;    // columns the line on the terminal takes; 0: none drawn
};
