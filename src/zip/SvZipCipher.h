// How a save encrypts its new items: the one seam between the item path (SvZipPrc), the writer
// and the check of written entries (SvZipVerify) on one side, and the two encryptions on the
// other, the traditional PKWARE cipher (SvDfCryS) and WinZip AES-256 (SvZipAes).
//
// Each encryption says what it puts around an item's data (header and trailer), whether the
// item's CRC-32 must be known before its data is encrypted (the traditional header's check
// byte), whether its plaintext must give nothing away (the traditional cipher falls to 12
// known bytes of it: a stored PDF or Office file, a fixed-code block, gives those away), the
// encrypting layer over the item's output, how the finished item is marked, and what the
// check needs to decrypt and verify the entry.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Secret.h"
#include "platform/Stream.h"
#include "zip/SvDfCryS.h"
#include "zip/SvZipAes.h"

class TSvZipItem;
struct TSvZipWrittenPart;

enum TSvZipEncryption : uint8_t {
  zeTraditional,  // the PKWARE cipher: what Windows Explorer and macOS open (the default)
  zeAes256,       // WinZip AES-256 (AE-2): 7-Zip, WinZip, Keka, The Unarchiver
};

// The encrypting layer over one item's output: every write is encrypted into it. Position and
// size are the output's.
class TSvZipEncryptingStream : public TStream {
 public:
  // Writes what follows the data (the authentication code of AES); once, after the last write.
  virtual void Finish() {}
  // Notes in `part` the cipher's state around a part of the data just written (from the state
  // noted before it), as the check needs it to decrypt the part by itself.
  virtual void NotePart(TSvZipWrittenPart& part) = 0;
  // Gives the item, before its data is written, the header fields the cipher adds (the AES
  // sub-field), so that its local header has its final size while the data is written: the data
  // then stays where it was written instead of being moved after it.
  virtual void Reserve(TSvZipItem&) {}
  // Marks the finished item as encrypted this way (flag bit 0; for AES also method 99, its
  // sub-field, version 51 and CRC field 0) and leaves with it what the check needs: `method`
  // is the method its data was compressed with.
  virtual void Stamp(TSvZipItem& item, uint16_t method) = 0;
};

class TSvZipItemCipher {
 public:
  virtual ~TSvZipItemCipher() = default;
  virtual TSvZipEncryption Kind() const = 0;
  // Bytes in front of the data and after it.
  virtual int64_t HeaderSize() const = 0;
  virtual int64_t TrailerSize() const = 0;
  // Whether the item's CRC-32 is needed before its data is encrypted.
  virtual bool NeedsCrcFirst() const = 0;
  // Whether an item's plaintext must give nothing away: then an item with content is never
  // stored and all of its Deflate blocks that carry bytes are dynamic-Huffman ones, whose codes
  // depend on the whole block, not on a file format's first bytes.
  virtual bool HidesPlaintext() const = 0;
  // The encrypting layer over `output`, the header written; `crc` is the item's CRC-32 where
  // NeedsCrcFirst.
  virtual std::unique_ptr<TSvZipEncryptingStream> Start(TStream* output, uint32_t crc) const = 0;
};

// The item cipher of `kind` with `password` (its bytes as that encryption takes them: the ANSI
// code page's for the traditional cipher, UTF-8 for AES; not empty). `random` (empty: the
// secure source) draws the traditional header's random bytes and the AES salt.
std::unique_ptr<TSvZipItemCipher> NewItemCipher(TSvZipEncryption kind, const TSvSecret& password,
                                                TSvRandomSource random = {});
