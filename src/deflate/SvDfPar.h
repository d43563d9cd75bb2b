// One input compressed on several threads into one raw Deflate stream (`DeflateParallel`).
#pragma once

#include <cstddef>
#include <cstdint>

#include "deflate/SvDfBase.h"
#include "platform/Stream.h"

class TSvDeflateContextPool;

// Input bytes per piece: large enough that a piece's own blocks, its dictionary and its byte
// boundary cost little (well under 0.1 % of the output), small enough to keep every thread busy
// on inputs of a few MiB.
inline constexpr size_t kSvDfPieceSize = size_t{1} << 20;

// Compresses like Deflate (same settings, results and failures) with aThreads threads. The input
// is read in pieces of aPieceSize bytes on the calling thread; each piece is deflated on a worker
// with the 32 KiB before it as its dictionary, its last block ended on a byte boundary (only the
// last piece sets BFINAL), and the outputs are written to aDest in order on the calling thread,
// so aDest (an encrypting stream, say) sees one serial stream. Every code stays complete. The
// CRC-32 is combined from the pieces'. Progress is reported on the calling thread as pieces are
// written; an exception from the progress handler (an abort), a read error of aSource or a write
// error of aDest stops the workers within a few KiB of work each and passes through.
//
// Memory: each thread holds one encoder context (about 1 MiB) and at most three pieces in flight
// with their outputs (3 x (aPieceSize + 32 KiB + output)), so at most about 7.5 MiB per thread.
//
// aThreads <= 1, an input of one piece, and the settings a piece cannot take (stored blocks
// only, Adler-32, the 64 KiB variant, a window other than 32 KiB, a log file) give Deflate's
// exact output. aContexts (may be
// null) lends the workers their contexts and the single-threaded path its one.
uint32_t DeflateParallel(TStream* aSource, TStream* aDest, TSvDeflateHelper* aHelper,
                         int32_t aThreads, TSvDeflateContextPool* aContexts = nullptr,
                         size_t aPieceSize = kSvDfPieceSize);
