// One input compressed on several threads into one raw Deflate stream (`DeflateParallel`).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "deflate/SvDfBase.h"
#include "platform/Stream.h"

class TSvDeflateContextPool;
class TSvThreadPool;

// Input bytes per piece: large enough that a piece's own blocks, its dictionary and its byte
// boundary cost little (well under 0.1 % of the output), small enough to keep every thread busy
// on inputs of a few MiB.
inline constexpr size_t kSvDfPieceSize = size_t{1} << 20;

// What the caller learns of each piece once its output has been written to aDest (on the calling
// thread, in input order): the input it covered with its CRC-32, the bytes it wrote, and the
// dictionary it was compressed with (the input just before it, empty for the first piece).
// Someone who checks the stream can inflate each piece on its own: with that dictionary, a
// piece must give back exactly its input and, unless it is the last, end at a block boundary
// on a byte boundary.
struct TSvDfPieceWritten {
  int64_t inputSize = 0;
  uint32_t crc = 0;
  int64_t outputSize = 0;
  bool last = false;
  const uint8_t* dictionary = nullptr;
  size_t dictionarySize = 0;
};
using TSvDfPieceObserver = std::function<void(const TSvDfPieceWritten&)>;

// Compresses like Deflate (same settings, results and failures) on aPool's threads. The input
// is read in pieces of aPieceSize bytes on the calling thread; each piece is deflated as a job
// with the 32 KiB before it as its dictionary, its last block ended on a byte boundary (only the
// last piece sets BFINAL), and the outputs are written to aDest in order on the calling thread,
// so aDest (an encrypting stream, say) sees one serial stream. Every piece decides the "n"
// preset's deeper search for itself, by the rule one call applies to its blocks. Every code
// stays complete. The CRC-32 is combined from the pieces'. Progress is reported on the calling
// thread as pieces are written; an exception from the progress handler (an abort), a read error
// of aSource or a write error of aDest stops the jobs within a few KiB of work each and passes
// through. The calling thread is aPool's owner, and not itself running a job.
//
// Memory: one encoder context (about 1 MiB) per thread and about 1.5 pieces per thread in
// flight (each aPieceSize + 32 KiB, and its output).
//
// No pool or a pool without workers, an input of one piece, and the settings a piece cannot
// take (stored blocks only, Adler-32, the 64 KiB variant, a window other than 32 KiB, a log file)
// give Deflate's exact output (the observer is then not called). aContexts (may be null) lends
// the jobs their contexts and the single-threaded path its one.
uint32_t DeflateParallel(TStream* aSource, TStream* aDest, TSvDeflateHelper* aHelper,
                         TSvThreadPool* aPool, TSvDeflateContextPool* aContexts = nullptr,
                         size_t aPieceSize = kSvDfPieceSize,
                         const TSvDfPieceObserver& aObserver = {});
