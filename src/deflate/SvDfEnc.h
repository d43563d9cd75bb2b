// The Deflate encoder's entry: compresses a source stream into a raw Deflate stream (RFC 1951,
// no zlib or gzip framing) and returns the checksum of the input.
#pragma once

#include <cstdint>

#include "deflate/SvDfBase.h"
#include "platform/Stream.h"

// Compresses everything from aSource's position to its end and writes the stream at aDest's
// position. aSource must be seekable (a block may be re-read to store it); aDest is only written
// to, never read or sought. aHelper (null for the defaults of a new helper) gives the settings
// and receives NormalSize (bytes consumed) and CompressedSize (bytes written); nothing else of
// it changes. Returns the CRC-32 of the input, or its Adler-32 with dfoAdler32.
// Failures: ESvDeflateError for an encoder failure (the destination refused bytes, the source
// cannot seek); the streams' own errors and a progress handler's ESvAbortProgress pass through.
uint32_t Deflate(TStream* aSource, TStream* aDest, TSvDeflateHelper* aHelper);

class TSvDfLZStream;
class TSvDfOutBitStream;

// The stored-block writer of the match loop: the block's aCount input bytes, re-read from the
// source, as stored blocks of at most 65535 bytes, BFINAL only on the last of a final block;
// aBuffer holds 65535 bytes. Declared here so that tests can drive blocks larger than real
// inputs make it store.
void WriteStoredBlocks(bool aFinal, TSvDfLZStream& aLz, TSvDfOutBitStream& aBits, uint32_t aCount,
                       uint8_t* aBuffer);
