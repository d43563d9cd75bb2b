// Item compression for the ZIP writer: reads an item's source (its disk file or a caller's
// stream), deflates or stores it, encrypts the result when the archive has a password, and
// fills in the item's CRC-32, sizes, method, flag bits, time and attributes. The writer hands
// in a fresh, empty output stream and copies it into the archive afterwards.
//
// The signatures match TSvZipInsertHelper and TSvZipInsertFromStreamHelper, so a component can
// point the archive's helpers straight at CompressFileItem and CompressStreamItem.
#pragma once

#include "deflate/SvDfPar.h"
#include "platform/Stream.h"
#include "zip/SvZipArc.h"
#include "zip/SvZipItem.h"

class TSvThreadPool;

// The source is the item's DiskFileName (relative names against the archive's BaseDirectory);
// a folder is stored as an empty item. ESvFileNotFound when it does not exist; the platform's
// open error when it cannot be opened. Attributes and time come from the file.
void CompressFileItem(TSvZipArchive* archive, TSvZipItem* item, TStream* output);

// The source is `input` from its current position to its end; attributes 0, time now.
void CompressStreamItem(TSvZipArchive* archive, TSvZipItem* item, TStream* output, TStream* input);

// The common core: the archive's method (stored, deflated, or deflated unless that does not
// pay), the archive's encryption when a password is set, and the item's values. With the
// traditional cipher an item with content is deflated in dynamic-Huffman blocks only, and under
// the best method never stored: no byte of a file's known form reaches the cipher as it is.
// The uncompressed size is the number of bytes actually read from the source. `threads` (the
// entries above pass the archive's ThreadLimit()) lets a large item be deflated, and its CRC-32
// read, on the save's pool (or, outside a save, a pool of that many threads for the call); 1,
// or a call from within a job of a pool, works on the calling thread alone. When `output` is an
// ISvZipPartSink, it is told of each piece of the parallel encoder as it is written.
void CompressItemData(TSvZipArchive* archive, TSvZipItem* item, TStream* output, TStream* input,
                      int32_t threads = 1);

// Deflates `input` from its position to its end into `output` with the archive's preset;
// method 8, the preset's flag bits, CRC-32. Progress goes through the archive's
// DoDeflateProgress (an abort there raises ESvAbortProgress). With a pool that has workers, an
// input of at least 2 MiB is deflated in pieces as its jobs (DeflateParallel), `output` still
// written in order on the calling thread, and `observer` told of each piece. `dynamicOnly`:
// every block that carries bytes is a dynamic-Huffman block.
void DeflateItemData(TSvZipArchive* archive, TSvZipItem* item, TStream* output, TStream* input,
                     TSvThreadPool* pool = nullptr, const TSvDfPieceObserver& observer = {},
                     bool dynamicOnly = false);

// The encoder preset DeflateItemData applies (TSvDeflateHelper::ApplyPreset) for a deflation
// option: "n", "x", "f" or "s"; "0", stored blocks only, for doInvalid.
char DeflationPreset(TSvZipDeflationOption option);

// Copies `input` from its position to its end into `output` in 8 KiB pieces; method 0 and the
// CRC-32. Progress goes through the archive's OnProgress; an abort there ends the copy with
// ESvUserAbort (what was written stays written).
void StoreItemData(TSvZipArchive* archive, TSvZipItem* item, TStream* output, TStream* input);
