// Length-limited Huffman code lengths by the package-merge method.
#pragma once

#include <cstdint>

// Writes aCodeLengths[aStartInx .. aStartInx + aCount - 1]: the code lengths, none above
// aMaxCodeLen, of a prefix code for the aCount symbol weights with the least total weighted
// length. Every code it returns is complete: when fewer than two symbols have a weight, two
// symbols still get length 1 (the used one and symbol 0, or symbol 1 when the used one is 0;
// symbols 0 and 1 when none is used), because some inflaters reject single-codeword codes.
void GenerateCodeLengths(int32_t aMaxCodeLen, const uint32_t* aWeights, int32_t aCount,
                         int32_t* aCodeLengths, int32_t aStartInx);
