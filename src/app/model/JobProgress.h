// The percentage the compress button shows while an archive is written. The archive's own
// progress moves on only when an item is finished (the items share 0..90 %, the directory and
// the delivery the rest), so a job of one large file would stand at 0 % until that file is
// done. The progress within the item being written is therefore spread over the item's share,
// as the command line's progress bar does, and the value never goes back within one job (with
// several items written at once, their reports interleave).
#pragma once

#include <cstdint>

class TJobProgress {
 public:
  // A save of `items` items begins; the value starts again from 0.
  void Start(int32_t items);
  // The archive's progress (repeated while an item is written); returns the value to show.
  int Saved(uint8_t percent);
  // Progress within the item being written; returns the value to show.
  int InItem(uint8_t percent);

 private:
  int Shown();

  int FItems = 1;
  int FSaved = 0;
  int FInItem = 0;
  int FShown = 0;
};
