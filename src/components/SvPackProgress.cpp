// A save's permille from the archive's progress and the item's.
#include "components/SvPackProgress.h"

#include <algorithm>

namespace {

constexpr int kItemsShare = 90;  // the archive's save spreads its items over 0..90 %
constexpr int kComplete = 100;
constexpr int kPermille = 1000;

}  // namespace

void TPackProgress::Start(int32_t items) {
  FItems = std::max<int32_t>(items, 1);
  FSaved = 0;
  FInItem = 0;
  FShown = 0;
}

int TPackProgress::Saved(uint8_t percent) {
  // Only a new value means an item has been finished.
  if (percent != FSaved) {
    FSaved = percent;
    FInItem = 0;
  }
  return Shown();
}

int TPackProgress::InItem(uint8_t percent) {
  FInItem = std::min<int>(percent, kComplete);
  return Shown();
}

int TPackProgress::Shown() {
  const int value = FSaved * 10 + FInItem * kItemsShare * 10 / (kComplete * FItems);
  FShown = std::clamp(value, FShown, kPermille);
  return FShown;
}
