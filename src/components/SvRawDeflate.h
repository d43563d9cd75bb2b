// Raw Deflate of one stream with the encoder settings of a ZIP deflation option, outside any
// archive: what `sorvane-zip deflate` writes, so that the encoder can be measured and checked
// on its own with exactly the settings the ZIP writer gives it.
#pragma once

#include <cstdint>

#include "platform/Stream.h"
#include "zip/SvZipTyp.h"

// Compresses `source` from its position to its end into a raw Deflate stream (RFC 1951, no
// zlib or gzip framing) at `dest`'s position, with the preset the ZIP writer applies for
// `option` (doInvalid: stored blocks only). `source` must be seekable (a block may be read
// again to store it); `dest` is only written to, and must take each write whole. Returns the
// CRC-32 of the input. The encoder's and the streams' failures pass through.
uint32_t DeflateRaw(TStream& source, TStream& dest, TSvZipDeflationOption option);
