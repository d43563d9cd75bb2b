// The progress bar of `sorvane-zip create` on a terminal: one line on standard error, redrawn
// in place from the archive's save progress (0..90 % over the items, 100 % at the end) and the
// progress within the item being compressed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "components/SvPackProgress.h"

class TProgressBar {
 public:
  // `itemCount`: items the save will compress (spreads an item's progress over its share).
  TProgressBar(std::FILE* out, int itemCount);
  ~TProgressBar();
  TProgressBar(const TProgressBar&) = delete;
  TProgressBar& operator=(const TProgressBar&) = delete;

  // After each item, and 100 at the end of the save.
  void SaveProgress(uint8_t percent);
  // Within the item being compressed.
  void ItemProgress(const std::u16string& storedName, uint8_t percent);
  // Erases the bar, so messages that follow start on a clean line.
  void Clear();

 private:
  void Draw(int permille);

  std::FILE* FOut;
  TPackProgress FProgress;
  int FShownPermille = -1;
  std::u16string FStoredName;  // the item name FName was made from
  std::string FName;
  std::string FShownName;
  bool FDrawn = false;
};
