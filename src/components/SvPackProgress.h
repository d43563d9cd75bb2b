// How far a pack job's save is, in permille, for both front ends (the window's compress button,
// the command line's progress bar). The archive's own progress moves on only when an item is
// finished (the items share 0..90 %, the directory and the delivery the rest), so a job of one
// large file would stand at 0 until that file is done. The progress within the item being
// written is therefore spread over the item's share, and the value never goes back within one
// save (with several items written at once, their reports interleave).
#pragma once

#include <cstdint>

class TPackProgress {
 public:
  explicit TPackProgress(int32_t items = 1) { Start(items); }
  // A save of `items` items begins; the value starts again from 0.
  void Start(int32_t items);
  // The archive's progress (repeated while an item is written); returns the permille to show.
  int Saved(uint8_t percent);
  // Progress within the item being written; returns the permille to show.
  int InItem(uint8_t percent);

 private:
  int Shown();

  int FItems = 1;
  int FSaved = 0;
  int FInItem = 0;
  int FShown = 0;
};
