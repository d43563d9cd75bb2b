// The ZIP records in memory and on disk: local and central file headers, the data descriptor,
// the end of central directory record with its Zip64 record and locator, and the container of
// extra-field sub-fields. Layouts and values are those of PKWARE's APPNOTE; byte strings
// (names, comments, extra data) are raw bytes whose encoding the ZIP item decides.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Stream.h"

// How the ZIP writer compresses new items.
enum TSvZipSupportedMethod : uint8_t { smStored, smDeflated, smBestMethod };
// The Deflate preset of an item (doInvalid: not a deflated item).
enum TSvZipDeflationOption : uint8_t { doInvalid, doNormal, doMaximum, doFast, doSuperFast };
// The dictionary of an imploded item (method 6).
enum TSvZipDictionarySize : uint8_t { dsInvalid, ds4K, ds8K };

// ---- Extra field -----------------------------------------------------------------------------

// The extra field of one header: sub-fields (ID, data size, data; 16-bit little-endian heads)
// kept in the order they were added.
//
// Every lookup walks the sub-fields from the start. A sub-field whose declared size runs past
// the end of the buffer has that size rewritten to what remains, so a truncated last sub-field
// is read clamped instead of past the end. Bytes after the last sub-field that are too few for
// a head (1..3) belong to no sub-field.
class TSvExtraField {
 public:
  TSvExtraField() = default;
  TSvExtraField(const TSvExtraField&) = delete;
  TSvExtraField& operator=(const TSvExtraField&) = delete;
  virtual ~TSvExtraField() = default;

  const std::vector<uint8_t>& Buffer() const { return FBuffer; }
  int Count() const;

  bool Has(uint16_t aID) const;
  // The first sub-field with the ID: a view of its data (valid until the next change) and its
  // size. False, null and 0 when there is none.
  bool Get(uint16_t aID, const uint8_t*& aData, uint16_t& aDataSize) const;
  // A copy of the first sub-field's data in a new stream at position 0.
  bool GetStream(uint16_t aID, std::unique_ptr<TMemoryStream>& aStream) const;
  // Overwrites a sub-field of the same size in place; one of another size is removed and the
  // new data appended; a missing one is appended. `aData` may point into this buffer.
  void Put(uint16_t aID, const void* aData, uint16_t aDataSize);
  // Removes the first sub-field with the ID; nothing (and no notification) when absent.
  void Delete(uint16_t aID);
  // Put of the source's sub-field when it has one, else Delete here.
  void CloneFrom(const TSvExtraField& aSource, uint16_t aID);
  void Assign(const TSvExtraField& aSource);
  void Clear();
  // The buffer becomes exactly `aSize` bytes read from the stream (EReadError when short).
  void LoadFromStream(TStream& aStream, uint16_t aSize);
  // ID of the sub-field at zero-based position `aIndex`; EListError past the last one.
  uint16_t GetID(int aIndex) const;

 protected:
  // Called after every change made through the operations above (not after LoadFromStream).
  virtual void BufferChanged() {}

 private:
  // Offset of the head of the first sub-field with the ID, or npos. Clamps on the way.
  size_t Find(uint16_t aID) const;
  // Calls `visit(headOffset, id, dataSize)` for each sub-field until it returns false.
  template <class F>
  void Walk(F visit) const;
  void Erase(size_t head);

  // Mutable because a lookup repairs the declared size of a truncated last sub-field.
  mutable std::vector<uint8_t> FBuffer;
};

// ---- File headers ----------------------------------------------------------------------------

// What the local and central file headers share. The 32-bit size fields hold 0xFFFFFFFF when
// the real value is in the Zip64 sub-field.
class TSvZipFileHeader {
 public:
  TSvZipFileHeader(const TSvZipFileHeader&) = delete;
  TSvZipFileHeader& operator=(const TSvZipFileHeader&) = delete;
  virtual ~TSvZipFileHeader() = default;

  uint16_t CompressionMethod() const { return FCompressionMethod; }
  // Keeps the low 7 bits of the value.
  void SetCompressionMethod(uint16_t value);
  bool IsValid() const { return FSignature == FValidSignature; }
  bool IsEncrypted() const;
  bool IsUTF8() const;
  // Sets or clears flag bit 11 only.
  void SetIsUTF8(bool value);
  bool HasDataDescriptor() const;
  TSvZipDeflationOption DeflationOption() const;
  TSvZipDictionarySize DictionarySize() const;
  int ShannonFanoTreeCount() const;
  // Percentage saved: 0 for empty data; the encryption header does not count as data.
  double CompressionRatio() const;

  uint32_t FValidSignature;
  uint32_t FSignature = 0;
  uint16_t FVersionNeededToExtract = 0;
  uint16_t FGeneralPurposeBitFlag = 0;
  uint16_t FCompressionMethod = 0;
  uint16_t FLastModFileTime = 0;
  uint16_t FLastModFileDate = 0;
  uint32_t FCRC32 = 0;
  uint32_t FCompressedSize = 0;
  uint32_t FUncompressedSize = 0;
  std::string FFileName;
  TSvExtraField FExtraField;

 protected:
  explicit TSvZipFileHeader(uint32_t validSignature) : FValidSignature(validSignature) {}
};

// The header in front of an item's data.
class TSvZipLocalFileHeader : public TSvZipFileHeader {
 public:
  TSvZipLocalFileHeader();

  // Raises ESvException when the name or the extra field is longer than 65535 bytes.
  void SaveToStream(TStream& stream) const;
  // Fixed fields and the name are taken as far as the stream holds them; the extra field must
  // be complete (EReadError). A wrong signature raises ESvZipInvalid after the whole record.
  void LoadFromStream(TStream& stream);
};

// An item's entry in the central directory.
class TSvZipDirectoryFileHeader : public TSvZipFileHeader {
 public:
  TSvZipDirectoryFileHeader();

  // Raises ESvException when the name, extra field or comment is longer than 65535 bytes.
  void SaveToStream(TStream& stream) const;
  // As the local header; the comment is taken as far as the stream holds it.
  void LoadFromStream(TStream& stream);

  uint16_t FVersionMadeBy = 0;
  uint16_t FDiskNumberStart = 0;
  uint16_t FInternalFileAttributes = 0;
  uint32_t FExternalFileAttributes = 0;
  uint32_t FRelativeOffset = 0;
  std::string FFileComment;
};

// ---- Data descriptor -------------------------------------------------------------------------

// Written right after an item's data; both sizes take 8 bytes when either reaches 0xFFFFFFFF.
class TSvZipDataDescriptor {
 public:
  void SaveToStream(TStream& stream) const;

  uint32_t FCRC32 = 0;
  int64_t FCompressedSize = 0;
  int64_t FUncompressedSize = 0;
};

// ---- End of central directory ----------------------------------------------------------------

// The fixed part of an end record as the file holds it, before any value is widened from the
// Zip64 records.
struct TSvZipEndRecordFields {
  uint32_t Signature = 0;
  uint16_t DiskNumber = 0;
  uint16_t StartDiskNumber = 0;
  uint16_t EntriesOnDisk = 0;
  uint16_t TotalEntries = 0;
  uint32_t DirectorySize = 0;
  uint32_t DirectoryOffset = 0;
  uint16_t CommentLength = 0;
};
// The fields, in on-disk order, of the end record's fixed part: the kEndOfCentralDirSize
// (22) bytes at `fixed`.
TSvZipEndRecordFields ReadEndRecordFields(const uint8_t* fixed);

// The end record's values at full width, and the archive comment. When a value reaches its
// field's escape value (inclusive) the Zip64 end record and locator are written as well.
class TSvZipDirectoryFileFooter {
 public:
  bool IsZip64() const;

  // When IsZip64: the Zip64 end record and the locator, whose offset field is
  // `aZip64TailOffset`, or the stream position where the Zip64 record starts when that is
  // negative. Then always the end record and the comment.
  void SaveToStream(TStream& stream, int64_t aZip64TailOffset) const;
  // An end record and its comment at the stream's position (EReadError when short,
  // ESvZipInvalid for a wrong signature).
  void LoadFromStream(TStream& stream);
  // A Zip64 end record at the stream's position; each field still holding its escape value
  // takes the Zip64 value.
  void LoadZip64FromStream(TStream& stream);

  uint32_t FDiskNumber = 0;
  uint32_t FStartDiskNumber = 0;
  int64_t FEntriesOnDisk = 0;
  int64_t FTotalEntries = 0;
  int64_t FDirectorySize = 0;
  int64_t FDirectoryOffset = 0;
  std::string FZipfileComment;
};

// The Zip64 end of central directory locator, as the archive reader finds it.
class TSvZip64Locator {
 public:
  // Exactly 20 bytes at the stream's position (EReadError when short). False, with the
  // stream 20 bytes further, when they do not begin with the locator signature.
  bool LoadFromStream(TStream& stream);

  uint32_t FZip64Disk = 0;   // disk holding the Zip64 end record
  int64_t FZip64Offset = 0;  // offset of the Zip64 end record
  uint32_t FTotalDisks = 0;
};
