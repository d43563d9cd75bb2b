// The compress button's percentage from the archive's progress and the item's.
#include "app/model/JobProgress.h"

#include <algorithm>

namespace {

constexpr int kItemsShare = 90;  // the archive's save spreads its items over 0..90 %
constexpr int kComplete = 100;

}  // namespace

void TJobProgress::Start(int32_t items) {
  FItems = std::max<int32_t>(items, 1);
  FSaved = 0;
  FInItem = 0;
  FShown = 0;
}

int TJobProgress::Saved(uint8_t percent) {
  // Only a new value means an item has been finished.
  if (percent != FSaved) {
    FSaved = percent;
    FInItem = 0;
  }
  return Shown();
}

int TJobProgress::InItem(uint8_t percent) {
  FInItem = std::min<int>(percent, kComplete);
  return Shown();
}

int TJobProgress::Shown() {
  const int value = FSaved + FInItem * kItemsShare / (kComplete * FItems);
  FShown = std::clamp(value, FShown, kComplete);
  return FShown;
}
