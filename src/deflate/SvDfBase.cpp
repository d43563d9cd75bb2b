// The encoder's options object, its presets, and the Adler-32 and percentage helpers.
#include "deflate/SvDfBase.h"

#include <cmath>
#include <limits>

// Keeps the tuning values of one Deflate call and maps preset letters onto them. Direct changes to
// a search limit or to the options turn the preset letter into '?', which the encoder later
// compares with 'n' before doubling the limits; a new window size leaves the letter alone. Copying
// writes the fields directly, so the letter survives. The two functions at the end keep no state.
void TSvDeflateHelper::Assign(const TSvDeflateHelper& aHelper) {
  FAmpleLength = aHelper.FAmpleLength;
  FChainLength = aHelper.FChainLength;
  FLogFile = aHelper.FLogFile;
  FMaxLazy = aHelper.FMaxLazy;
  FOnProgressStep = aHelper.FOnProgressStep;
  FOptions = aHelper.FOptions;
  FPartSize = aHelper.FPartSize;
  FStreamSize = aHelper.FStreamSize;
  FWindowSize = aHelper.FWindowSize;
  FZipOption = aHelper.FZipOption;
}

void TSvDeflateHelper::SetSearchLimit(int32_t& aField, int32_t aValue) {
  if (aValue == aField) return;
  // Raises 0 to 4 as well, so switching lazy matching off through a limit of 0 stores 4.
  if (aValue != -1 && aValue < kSvDfMinSearchLimit) aValue = kSvDfMinSearchLimit;
  aField = aValue;
  FZipOption = kSvDfCustomOption;
}

void TSvDeflateHelper::SetAmpleLength(int32_t aValue) { SetSearchLimit(FAmpleLength, aValue); }
void TSvDeflateHelper::SetChainLength(int32_t aValue) { SetSearchLimit(FChainLength, aValue); }
void TSvDeflateHelper::SetMaxLazyLength(int32_t aValue) { SetSearchLimit(FMaxLazy, aValue); }

void TSvDeflateHelper::SetOptions(int32_t aValue) {
  if (aValue == FOptions) return;
  FOptions = aValue;
  FZipOption = kSvDfCustomOption;
}

void TSvDeflateHelper::SetDynamicOnly(bool aValue) {
  FOptions = aValue ? FOptions | dfoDynamicOnly : FOptions & ~dfoDynamicOnly;
}

void TSvDeflateHelper::SetWindowSize(int32_t aValue) {
  if (aValue == FWindowSize) return;
  constexpr int32_t kGranule = 1024;
  // Rounds up to whole KiB: 1 gives 1024, 1025 gives 2048, and 0 stays 0.
  int32_t size =
      static_cast<int32_t>((static_cast<int64_t>(aValue) + kGranule - 1) / kGranule) * kGranule;
  // Depends on the options at this moment, so set dfoDeflate64 first: 33000 then becomes 65536,
  // otherwise 32768.
  if (size > kSvDfDefaultWindowSize)
    size = (FOptions & dfoDeflate64) ? kSvDfDeflate64WindowSize : kSvDfDefaultWindowSize;
  FWindowSize = size;
}

void TSvDeflateHelper::SetPKZipOption(char aValue) {
  if (aValue >= 'A' && aValue <= 'Z') aValue = static_cast<char>(aValue - 'A' + 'a');
  if (aValue == FZipOption) return;
  constexpr int32_t kLowBits = dfoBlockTypes | dfoLazyMatching;
  int32_t options;
  int32_t ample;
  int32_t chain;
  int32_t lazy;
  switch (aValue) {
    // Only this preset clears bits; the others add theirs, so 'f' straight after 'n' keeps lazy
    // matching on.
    case '0': options = (FOptions & ~kLowBits) | dfoStored, ample = 8, chain = 32, lazy = 16; break;
    case '2': options = FOptions | kLowBits, ample = 8, chain = 32, lazy = 16; break;
    case 'f': options = FOptions | dfoBlockTypes, ample = 4, chain = 32, lazy = 6; break;
    case 'n': options = FOptions | kLowBits, ample = 16, chain = 32, lazy = 24; break;
    case 's': options = FOptions | dfoBlockTypes, ample = 4, chain = 4, lazy = 4; break;
    case 'x': options = FOptions | kLowBits, ample = 64, chain = 4096, lazy = 258; break;
    // An unknown letter leaves before anything is stored.
    default: return;
  }
  FZipOption = aValue;
  FOptions = options;
  FAmpleLength = ample;
  FChainLength = chain;
  FMaxLazy = lazy;
}

void TSvDeflateHelper::ApplyPreset(char aLetter) {
  // Reduces the block and lazy bits to dfoStored, so a following 'f' ends with exactly the three
  // block types.
  SetPKZipOption('0');
  SetPKZipOption(aLetter);
}

uint32_t UpdateAdler32(uint32_t aAdler, const void* aData, size_t aCount) {
  constexpr uint32_t kBase = 65521;
  // The largest run of bytes whose sums cannot overflow 32 bits before the next reduction.
  constexpr size_t kRun = 5552;
  auto* p = static_cast<const uint8_t*>(aData);
  uint32_t a = aAdler & 0xFFFF;
  uint32_t b = aAdler >> 16;
  while (aCount > 0) {
    size_t n = aCount < kRun ? aCount : kRun;
    aCount -= n;
    // From 1, the single byte 97 makes both sums 98, returned as 0x00620062.
    while (n--) {
      a += *p++;
      b += a;
    }
    a %= kBase;
    b %= kBase;
  }
  return (b << 16) | a;
}

int32_t SvDfPercent(int64_t aDone, int64_t aTotal) {
  if (aTotal <= 0) return 0;
  // Halves go to even: 1 of 8 gives 12, 3 of 8 gives 38.
  const double r = std::nearbyint(static_cast<double>(aDone) * 100.0 / static_cast<double>(aTotal));
  // Clamped before the cast, since converting an out-of-range double is undefined.
  if (r >= static_cast<double>(std::numeric_limits<int32_t>::max()))
    return std::numeric_limits<int32_t>::max();
  if (r <= 0) return 0;
  return static_cast<int32_t>(r);
}
