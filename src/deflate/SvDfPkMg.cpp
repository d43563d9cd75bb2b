// Package-merge: the leaves, sorted by weight, are merged at every level with the packages of
// pairs from the level below; the first 2L-2 items of the last level pick the code lengths.
// Only the weights and the leaf/package pattern of each level are kept: the items a package
// contains always form a prefix of the level below, and the leaves of any level appear in sorted
// order, so walking the prefixes down the levels counts how often each leaf is contained. This
// gives the same lengths as expanding every selected package into its leaves, without a tree.
// The tie order (the sort's own order among equal weights, and a leaf before a package of equal
// weight) is part of the result, as it decides which of equally good codes comes out.
#include "deflate/SvDfPkMg.h"

#include <algorithm>

#include "deflate/SvDfXlat.h"
#include "platform/Exceptions.h"

namespace {

constexpr int kMaxSymbols = kSvDfLitLenSymbols;
constexpr int kMaxItems = 2 * kMaxSymbols;

struct TLeaf {
  uint32_t weight;
  int32_t symbol;
};

// Hoare-partition quicksort with the middle element as pivot; its order among equal weights is
// part of the result.
void SortLeaves(TLeaf* aLeaves, int aLo, int aHi) {
  while (aLo < aHi) {
    const uint32_t pivot = aLeaves[(aLo + aHi) / 2].weight;
    int i = aLo - 1;
    int j = aHi + 1;
    for (;;) {
      do --j;
      while (aLeaves[j].weight > pivot);
      do ++i;
      while (aLeaves[i].weight < pivot);
      if (j <= i) break;
      const TLeaf t = aLeaves[i];
      aLeaves[i] = aLeaves[j];
      aLeaves[j] = t;
    }
    if (aLo < j) SortLeaves(aLeaves, aLo, j);
    aLo = j + 1;
  }
}

}  // namespace

void GenerateCodeLengths(int32_t aMaxCodeLen, const uint32_t* aWeights, int32_t aCount,
                         int32_t* aCodeLengths, int32_t aStartInx) {
  SvAssert(aMaxCodeLen >= 1 && aMaxCodeLen <= kSvDfMaxCodeLength,
           "GenerateCodeLengths: the maximum code length should be in the range 1..15");
  SvAssert(aCount >= 1 && aCount <= kMaxSymbols,
           "GenerateCodeLengths: the weight array must have 1..286 elements");
  SvAssert(aCount < (1 << aMaxCodeLen),
           "GenerateCodeLengths: the package-merge algorithm should always be feasible");

  int32_t* out = aCodeLengths + aStartInx;
  for (int32_t s = 0; s < aCount; ++s) out[s] = 0;

  TLeaf leaves[kMaxSymbols];
  int leafCount = 0;
  for (int32_t s = 0; s < aCount; ++s)
    if (aWeights[s] != 0) leaves[leafCount++] = TLeaf{aWeights[s], s};

  if (leafCount < 2) {
    // A code needs two codewords to be complete.
    const int32_t used = leafCount == 1 ? leaves[0].symbol : 0;
    const int32_t partner = used == 0 ? 1 : 0;
    out[used] = 1;
    if (partner < aCount) out[partner] = 1;
    return;
  }

  SortLeaves(leaves, 0, leafCount - 1);

  // isPackage[t][k]: whether item k of level t is a package; level 0 holds the leaves alone.
  bool isPackage[kSvDfMaxCodeLength][kMaxItems];
  int levelSize[kSvDfMaxCodeLength];
  uint64_t weights[kMaxItems];
  uint64_t packages[kMaxSymbols];
  for (int k = 0; k < leafCount; ++k) {
    weights[k] = leaves[k].weight;
    isPackage[0][k] = false;
  }
  levelSize[0] = leafCount;

  const int lastLevel = aMaxCodeLen - 1;
  uint64_t previousPackages[kMaxSymbols];
  int previousPackageCount = -1;
  for (int t = 1; t <= lastLevel; ++t) {
    const int packageCount = levelSize[t - 1] / 2;
    for (int k = 0; k < packageCount; ++k) packages[k] = weights[2 * k] + weights[2 * k + 1];
    if (packageCount == previousPackageCount &&
        std::equal(packages, packages + packageCount, previousPackages)) {
      // The same packages meet the same leaves: this level and every one above it repeat the
      // level below (which happens well before the limit unless the limit binds).
      for (int u = t; u <= lastLevel; ++u) {
        levelSize[u] = levelSize[t - 1];
        std::copy_n(isPackage[t - 1], levelSize[t - 1], isPackage[u]);
      }
      break;
    }
    std::copy_n(packages, packageCount, previousPackages);
    previousPackageCount = packageCount;
    int i = 0;
    int k = 0;
    int n = 0;
    while (i < leafCount && k < packageCount) {
      if (leaves[i].weight <= packages[k]) {
        weights[n] = leaves[i++].weight;
        isPackage[t][n++] = false;
      } else {
        weights[n] = packages[k++];
        isPackage[t][n++] = true;
      }
    }
    for (; i < leafCount; ++i) {
      weights[n] = leaves[i].weight;
      isPackage[t][n++] = false;
    }
    for (; k < packageCount; ++k) {
      weights[n] = packages[k];
      isPackage[t][n++] = true;
    }
    levelSize[t] = n;
  }

  // Every leaf starts at length 1; each selected package adds 1 to the leaves it contains.
  int32_t lengths[kMaxSymbols];
  for (int i = 0; i < leafCount; ++i) lengths[i] = 1;
  int selected = 2 * leafCount - 2;
  if (selected > levelSize[lastLevel]) selected = levelSize[lastLevel];
  for (int t = lastLevel; t >= 1 && selected > 0; --t) {
    int packageCount = 0;
    for (int k = 0; k < selected; ++k) packageCount += isPackage[t][k];
    selected = 2 * packageCount;
    int leavesBelow = 0;
    for (int k = 0; k < selected; ++k) leavesBelow += !isPackage[t - 1][k];
    for (int i = 0; i < leavesBelow; ++i) ++lengths[i];
  }

  for (int i = 0; i < leafCount; ++i) out[leaves[i].symbol] = lengths[i];
}
