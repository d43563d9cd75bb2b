// Building the length and distance symbol lookup tables.
#include "deflate/SvDfXlat.h"

namespace {

// Every entry becomes the larger of itself and its predecessor, which fills the gaps between
// the entries set at the bases.
void FillGaps(uint8_t* aTable, int aCount) {
  for (int i = 1; i < aCount; ++i)
    if (aTable[i] < aTable[i - 1]) aTable[i] = aTable[i - 1];
}

}  // namespace

TSvDfTranslator::TSvDfTranslator() { BuildTables(); }

void TSvDfTranslator::BuildTables() {
  for (int k = 0; k <= 27; ++k)
    FLenSymbols[kSvDfLengthBase[k] - kSvDfMinMatch] = static_cast<uint8_t>(k);
  FLenSymbols[255] = 28;
  FillGaps(FLenSymbols, 256);

  for (int k = 0; k <= 15; ++k) FShortDistSymbols[kSvDfDistBase[k] - 1] = static_cast<uint8_t>(k);
  FillGaps(FShortDistSymbols, 256);

  for (int k = 16; k <= 29; ++k)
    FMediumDistSymbols[((kSvDfDistBase[k] - 1) >> 7) - 2] = static_cast<uint8_t>(k);
  FillGaps(FMediumDistSymbols, 256);

  FLongDistSymbols[0] = 30;
  FLongDistSymbols[1] = 31;
}

const TSvDfTranslator& SharedTranslator() {
  static const TSvDfTranslator translator;
  return translator;
}
