// The Deflate encoder's entry: compresses a source stream into a raw Deflate stream (RFC 1951,
// no zlib or gzip framing) and returns the checksum of the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "deflate/SvDfBase.h"
#include "platform/Stream.h"

class TSvDeflateContext;

// Compresses everything from aSource's position to its end and writes the stream at aDest's
// position. aSource must be seekable (a block may be re-read to store it); aDest is only written
// to, never read or sought. aHelper (null for the defaults of a new helper) gives the settings
// and receives NormalSize (bytes consumed) and CompressedSize (bytes written); nothing else of
// it changes. Returns the CRC-32 of the input, or its Adler-32 with dfoAdler32. With
// dfoDynamicOnly every block with input is dynamic, even where "stored only" is asked for.
// Failures: ESvDeflateError for an encoder failure (the destination refused bytes, the source
// cannot seek); the streams' own errors and a progress handler's ESvAbortProgress pass through.
uint32_t Deflate(TStream* aSource, TStream* aDest, TSvDeflateHelper* aHelper);
// The same, working in aContext's memory instead of allocating its own: a caller that
// compresses many inputs keeps one context per thread (see SvDfCtx.h). The output does not
// depend on what the context was used for before.
uint32_t Deflate(TStream* aSource, TStream* aDest, TSvDeflateHelper* aHelper,
                 TSvDeflateContext& aContext);

// ---- Pieces: one stream compressed in parts on several threads (see SvDfPar.h)

// Makes aHelper, a private copy of a caller's helper, what the match loop works with: the
// stream size for progress, and the search limits the options and -1 values stand for.
void SvDfPrepareHelper(TSvDeflateHelper& aHelper, TStream* aSource);

// What the "n" preset's one-time doubling of the search limits came to.
enum TSvDfDoubling { sdUndecided, sdDoubled, sdKept };

// One piece of a stream: the input before it as a dictionary (at most one window), and whether
// it ends the stream. A piece that does not is ended on a byte boundary (by an empty stored
// block when its last block does not end on one), so that the outputs of consecutive pieces,
// joined in order, form one Deflate stream.
struct TSvDfPiece {
  const uint8_t* dictionary = nullptr;
  size_t dictionarySize = 0;
  bool last = true;
  // Whether the "n" preset's one-time doubling of the search limits is still to be decided in
  // this piece, as a whole stream decides it: at the first block whose input lands on exactly
  // 1024 bytes. A piece after the first takes the decision of the stream's start instead
  // (SvDfDecideDoubling), and is given limits already doubled when that doubled them.
  bool tune = true;
  // Where the decision is told when this piece makes it: sdDoubled or sdKept.
  TSvDfDoubling* decision = nullptr;
  // With a decision to tell, the call ends once it is made: its output is not a stream then.
  bool untilDecided = false;
};
struct TSvDfPieceResult {
  uint32_t checksum = 0;  // of the piece's input, without the dictionary
  int64_t bytesRead = 0;
  int64_t bytesWritten = 0;
};
// Compresses aSource from its position to its end as aPiece, with a helper prepared by
// SvDfPrepareHelper and allowing fixed or dynamic blocks or setting dfoDynamicOnly (the
// doubling changes it, as in Deflate). Raises ESvDeflateError for an encoder failure; other errors
// pass through.
TSvDfPieceResult DeflatePiece(TStream* aSource, TStream* aDest, TSvDeflateHelper& aHelper,
                              const TSvDfPiece& aPiece, TSvDeflateContext& aContext);

// Finds what a stream that begins with aSource (to its end, or until the decision is made)
// decides about the doubling, with a helper prepared by SvDfPrepareHelper: sdUndecided when it
// has not decided by then. It costs the match loop up to the decision, usually 1024 bytes.
TSvDfDoubling SvDfDecideDoubling(TStream* aSource, const TSvDeflateHelper& aHelper,
                                 TSvDeflateContext& aContext);
// Doubles the search limits of aHelper as the "n" preset's decision does.
void SvDfDoubleSearchLimits(TSvDeflateHelper& aHelper);

class TSvDfLZStream;
class TSvDfOutBitStream;

// The stored-block writer of the match loop: the block's aCount input bytes, re-read from the
// source, as stored blocks of at most 65535 bytes, BFINAL only on the last of a final block;
// aBuffer holds 65535 bytes. Declared here so that tests can drive blocks larger than real
// inputs make it store.
void WriteStoredBlocks(bool aFinal, TSvDfLZStream& aLz, TSvDfOutBitStream& aBits, uint32_t aCount,
                       uint8_t* aBuffer);
