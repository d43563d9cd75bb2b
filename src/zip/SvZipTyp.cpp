// ZIP records: the extra-field container and the header, descriptor and end records.
#include "zip/SvZipTyp.h"

#include <algorithm>
#include <cstring>

#include "archive/SvExcept.h"
#include "platform/Exceptions.h"
#include "zip/SvLeBytes.h"
#include "zip/SvZipFmt.h"

namespace {

// Low byte first, matching what LoadLe16 reads back: 0x7075 is stored as 75 70. Walk uses it to
// patch a length inside the buffer.
void StoreU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// The 16-bit length of a variable part; longer parts cannot be written.
uint16_t FieldLength(size_t length, const char* what) {
  // The save methods call this before they build their record, so a part that is too long raises
  // the exception with nothing written to the stream.
  if (length > kMaxFieldLength)
    throw ESvException(std::string("ZIP header ") + what + " is longer than 65535 bytes");
  return static_cast<uint16_t>(length);
}

// A value of exactly kEscape16 is escaped too, because a reader could not tell it from the marker.
// IsZip64 tests with the same bound, so a count clamped here has its full value in the Zip64
// record: 70000 entries are written as 65535.
uint16_t Clamp16(uint64_t v) { return v < kEscape16 ? static_cast<uint16_t>(v) : kEscape16; }

// Reads `length` bytes as far as the stream holds them.
std::string ReadBytesUpTo(TStream& stream, uint16_t length) {
  std::string s(length, '\0');
  // A stream that ends early shortens the string to the bytes really read, so no zero bytes are
  // left as padding at its end.
  s.resize(ReadUpTo(stream, s.data(), length));
  return s;
}

// The eight fields the local and the central header share, in the order both records hold
// them: from the version needed to extract to the uncompressed size.
void SaveCommonFields(TSvLeWriter& w, const TSvZipFileHeader& h) {
  // The records carry no field tags, so position alone gives each value its meaning; this order
  // and the one in LoadCommonFields must change together.
  w.U16(h.FVersionNeededToExtract);
  w.U16(h.FGeneralPurposeBitFlag);
  w.U16(h.FCompressionMethod);
  w.U16(h.FLastModFileTime);
  w.U16(h.FLastModFileDate);
  w.U32(h.FCRC32);
  w.U32(h.FCompressedSize);
  w.U32(h.FUncompressedSize);
}

// As SaveCommonFields; fields a short record does not hold keep their values.
void LoadCommonFields(TSvLeReader& r, TSvZipFileHeader& h) {
  r.U16(h.FVersionNeededToExtract);
  r.U16(h.FGeneralPurposeBitFlag);
  r.U16(h.FCompressionMethod);
  r.U16(h.FLastModFileTime);
  r.U16(h.FLastModFileDate);
  r.U32(h.FCRC32);
  r.U32(h.FCompressedSize);
  r.U32(h.FUncompressedSize);
}

}  // namespace

// ---- TSvExtraField ----------------------------------------------------------------------------

template <class F>
void TSvExtraField::Walk(F visit) const {
  // Steps from sub-field to sub-field: two bytes of ID, two of length, then the data. `visit` gets
  // the offset of the head, the ID and the length. The subtraction in the loop condition cannot
  // wrap, because a length is cut to the room left before `pos` moves past it. A tail shorter than
  // a head is not visited but stays in the buffer.
  size_t pos = 0;
  while (FBuffer.size() - pos >= kExtraFieldHeadSize) {
    const uint16_t id = LoadLe16(&FBuffer[pos]);
    uint16_t size = LoadLe16(&FBuffer[pos + 2]);
    const size_t room = FBuffer.size() - pos - kExtraFieldHeadSize;
    // A length that runs past the end is cut and written back, although the method is const, so
    // that code reading the length at the head later gets one that fits. In a 10-byte buffer whose
    // first sub-field claims 20 bytes, the room is 10 - 0 - 4 = 6; the length becomes 6 and the
    // walk ends at 10.
    if (size > room) {
      size = static_cast<uint16_t>(room);
      StoreU16(&FBuffer[pos + 2], size);
    }
    if (!visit(pos, id, size)) return;
    pos += kExtraFieldHeadSize + size;
  }
}

// Returns the offset of the head, or npos. Among duplicates the first one wins, so Get, Put and
// Delete act on that one alone. Walk has already fitted the length at the returned head to the
// buffer, which Get and Erase rely on.
size_t TSvExtraField::Find(uint16_t aID) const {
  size_t found = std::string::npos;
  Walk([&](size_t head, uint16_t id, uint16_t) {
    if (id != aID) return true;
    found = head;
    return false;
  });
  return found;
}

// Duplicates count separately, so the result is the number of valid indexes for GetID.
int TSvExtraField::Count() const {
  int n = 0;
  Walk([&](size_t, uint16_t, uint16_t) {
    ++n;
    return true;
  });
  return n;
}

bool TSvExtraField::Has(uint16_t aID) const { return Find(aID) != std::string::npos; }

// `aData` is a view into FBuffer, not a copy: it is good only until the buffer next changes. A
// sub-field without data still returns true, with size 0, so the result and not the size tells
// whether it exists.
bool TSvExtraField::Get(uint16_t aID, const uint8_t*& aData, uint16_t& aDataSize) const {
  const size_t head = Find(aID);
  if (head == std::string::npos) {
    aData = nullptr;
    aDataSize = 0;
    return false;
  }
  aDataSize = LoadLe16(&FBuffer[head + 2]);
  aData = FBuffer.data() + head + kExtraFieldHeadSize;
  return true;
}

// The stream holds a copy, so it outlives later changes to the buffer. When the ID is missing,
// `aStream` is left as it was.
bool TSvExtraField::GetStream(uint16_t aID, std::unique_ptr<TMemoryStream>& aStream) const {
  const uint8_t* data;
  uint16_t size;
  if (!Get(aID, data, size)) return false;
  aStream = std::make_unique<TMemoryStream>();
  aStream->WriteBuffer(data, size);
  aStream->SetPosition(0);
  return true;
}

// `head` must come from Find, as the length there is used without a further check. BufferChanged
// is left to the caller, so that Put reports a replacement once and not twice.
void TSvExtraField::Erase(size_t head) {
  const size_t size = LoadLe16(&FBuffer[head + 2]);
  const auto first = FBuffer.begin() + static_cast<ptrdiff_t>(head);
  FBuffer.erase(first, first + static_cast<ptrdiff_t>(kExtraFieldHeadSize + size));
}

void TSvExtraField::Put(uint16_t aID, const void* aData, uint16_t aDataSize) {
  // A copy first: the data may be a view into this very buffer.
  const auto* p = static_cast<const uint8_t*>(aData);
  const std::vector<uint8_t> data(p, p + aDataSize);
  const size_t head = Find(aID);
  // The same length is overwritten in place and keeps its position among the sub-fields. Any other
  // length removes the old sub-field and appends the new one at the end, which can change the
  // order and the index GetID expects.
  if (head != std::string::npos && LoadLe16(&FBuffer[head + 2]) == aDataSize) {
    // With no data, the index after the head may be one past the end of the buffer, so it must not
    // be formed.
    if (aDataSize > 0) std::memcpy(&FBuffer[head + kExtraFieldHeadSize], data.data(), aDataSize);
  } else {
    if (head != std::string::npos) Erase(head);
    TSvLeWriter w(kExtraFieldHeadSize + aDataSize);
    w.U16(aID);
    w.U16(aDataSize);
    w.Bytes(data);
    FBuffer.insert(FBuffer.end(), w.Data().begin(), w.Data().end());
  }
  BufferChanged();
}

void TSvExtraField::Delete(uint16_t aID) {
  const size_t head = Find(aID);
  // An ID that is not there changes nothing, so BufferChanged is not called.
  if (head == std::string::npos) return;
  Erase(head);
  BufferChanged();
}

// Brings this one sub-field in line with the source, including its absence: an ID missing there is
// deleted here. Cloning from itself works because Put copies the data before touching the buffer.
void TSvExtraField::CloneFrom(const TSvExtraField& aSource, uint16_t aID) {
  const uint8_t* data;
  uint16_t size;
  if (aSource.Get(aID, data, size))
    Put(aID, data, size);
  else
    Delete(aID);
}

// Assigning an extra field to itself skips the copy but still calls BufferChanged.
void TSvExtraField::Assign(const TSvExtraField& aSource) {
  if (&aSource != this) FBuffer = aSource.FBuffer;
  BufferChanged();
}

void TSvExtraField::Clear() {
  FBuffer.clear();
  BufferChanged();
}

void TSvExtraField::LoadFromStream(TStream& aStream, uint16_t aSize) {
  // Read into a local buffer first: if the read throws, the old contents remain. Unlike Put,
  // Delete, Assign and Clear, loading does not call BufferChanged.
  std::vector<uint8_t> data(aSize);
  if (aSize > 0) aStream.ReadBuffer(data.data(), aSize);
  FBuffer = std::move(data);
}

// The index is zero-based; a negative one, or one at or beyond Count(), raises EListError. `found`
// is kept apart from `result` because 0 can itself be an ID in the buffer. Each call walks from
// the start.
uint16_t TSvExtraField::GetID(int aIndex) const {
  int n = 0;
  bool found = false;
  uint16_t result = 0;
  if (aIndex >= 0) {
    Walk([&](size_t, uint16_t id, uint16_t) {
      if (n++ != aIndex) return true;
      result = id;
      found = true;
      return false;
    });
  }
  if (!found) throw EListError::IndexError(aIndex);
  return result;
}

// ---- TSvZipFileHeader -------------------------------------------------------------------------

void TSvZipFileHeader::SetCompressionMethod(uint16_t value) {
  // Only the bits in kMethodMask are kept. LoadCommonFields writes the field directly, so a loaded
  // value does not pass through this mask.
  FCompressionMethod = value & kMethodMask;
}

bool TSvZipFileHeader::IsEncrypted() const {
  return (FGeneralPurposeBitFlag & kFlagEncrypted) != 0;
}

bool TSvZipFileHeader::IsUTF8() const { return (FGeneralPurposeBitFlag & kFlagUtf8Name) != 0; }

void TSvZipFileHeader::SetIsUTF8(bool value) {
  if (value)
    FGeneralPurposeBitFlag |= kFlagUtf8Name;
  else
    FGeneralPurposeBitFlag &= static_cast<uint16_t>(~kFlagUtf8Name);
}

// The flag counts for deflated entries only; with another method the result is false even when the
// bit is set.
bool TSvZipFileHeader::HasDataDescriptor() const {
  return FCompressionMethod == kMethodDeflated &&
         (FGeneralPurposeBitFlag & kFlagDataDescriptor) != 0;
}

TSvZipDeflationOption TSvZipFileHeader::DeflationOption() const {
  // The same flag bits mean different things under different methods, so the method is checked
  // before they are read.
  if (FCompressionMethod != kMethodDeflated) return doInvalid;
  const bool bit1 = (FGeneralPurposeBitFlag & kFlagDeflateBit1) != 0;
  const bool bit2 = (FGeneralPurposeBitFlag & kFlagDeflateBit2) != 0;
  // Both bits must be tested first, or a super-fast entry would be taken for a maximum one. The
  // mapping is the reverse of the one DeflateItemData applies when it sets the bits.
  if (bit1 && bit2) return doSuperFast;
  if (bit1) return doMaximum;
  if (bit2) return doFast;
  return doNormal;
}

TSvZipDictionarySize TSvZipFileHeader::DictionarySize() const {
  if (FCompressionMethod != kMethodImploded) return dsInvalid;
  return (FGeneralPurposeBitFlag & kFlagImplode8KDictionary) ? ds8K : ds4K;
}

int TSvZipFileHeader::ShannonFanoTreeCount() const {
  if (FCompressionMethod != kMethodImploded) return 0;
  return (FGeneralPurposeBitFlag & kFlagImplode3Trees) ? 3 : 2;
}

// The percentage saved, negative when the data grew: 1000 bytes stored as 1100 give -10. An empty
// entry gives 0 instead of a division by zero.
double TSvZipFileHeader::CompressionRatio() const {
  if (FUncompressedSize == 0) return 0.0;
  double compressed = FCompressedSize;
  // The encryption header is overhead and not compressed data. For 1000 bytes packed into 262 with
  // a 12-byte header, 250 are counted and the ratio is 75.
  if (IsEncrypted()) compressed -= kEncryptionHeaderSize;
  return (1.0 - compressed / FUncompressedSize) * 100.0;
}

// ---- TSvZipLocalFileHeader --------------------------------------------------------------------

TSvZipLocalFileHeader::TSvZipLocalFileHeader() : TSvZipFileHeader(kLocalFileHeaderSignature) {}

void TSvZipLocalFileHeader::SaveToStream(TStream& stream) const {
  const uint16_t nameLength = FieldLength(FFileName.size(), "file name");
  const uint16_t extraLength = FieldLength(FExtraField.Buffer().size(), "extra field");
  TSvLeWriter w(kLocalFileHeaderSize + nameLength + extraLength);
  // The expected signature is written, not FSignature, which holds whatever the last load read.
  w.U32(FValidSignature);
  SaveCommonFields(w, *this);
  w.U16(nameLength);
  w.U16(extraLength);
  w.Bytes(FFileName);
  w.Bytes(FExtraField.Buffer());
  w.WriteTo(stream);
}

void TSvZipLocalFileHeader::LoadFromStream(TStream& stream) {
  uint8_t fixed[kLocalFileHeaderSize];
  // A short read is not an error at this point: the reader gets only the bytes that came, and
  // lengths it cannot fill stay 0, so no name or extra field is then read.
  TSvLeReader r(fixed, ReadUpTo(stream, fixed, sizeof fixed));
  uint16_t nameLength = 0;
  uint16_t extraLength = 0;
  r.U32(FSignature);
  LoadCommonFields(r, *this);
  r.U16(nameLength);
  r.U16(extraLength);
  FFileName = ReadBytesUpTo(stream, nameLength);
  FExtraField.LoadFromStream(stream, extraLength);
  // The check comes last, so when it throws, the fields have been overwritten and the stream has
  // moved on.
  if (!IsValid()) throw ESvZipInvalid();
}

// ---- TSvZipDirectoryFileHeader ----------------------------------------------------------------

TSvZipDirectoryFileHeader::TSvZipDirectoryFileHeader()
    : TSvZipFileHeader(kCentralFileHeaderSignature) {}

void TSvZipDirectoryFileHeader::SaveToStream(TStream& stream) const {
  const uint16_t nameLength = FieldLength(FFileName.size(), "file name");
  const uint16_t extraLength = FieldLength(FExtraField.Buffer().size(), "extra field");
  const uint16_t commentLength = FieldLength(FFileComment.size(), "file comment");
  TSvLeWriter w(kCentralFileHeaderSize + nameLength + extraLength + commentLength);
  w.U32(FValidSignature);
  w.U16(FVersionMadeBy);
  SaveCommonFields(w, *this);
  w.U16(nameLength);
  w.U16(extraLength);
  w.U16(commentLength);
  // This field and the 32-bit sizes and offset are only as wide as the record allows. Larger
  // values travel in the Zip64 sub-field inside FExtraField, which TSvZipItem::RefreshZip64Field
  // maintains.
  w.U16(FDiskNumberStart);
  w.U16(FInternalFileAttributes);
  w.U32(FExternalFileAttributes);
  w.U32(FRelativeOffset);
  w.Bytes(FFileName);
  w.Bytes(FExtraField.Buffer());
  w.Bytes(FFileComment);
  w.WriteTo(stream);
}

void TSvZipDirectoryFileHeader::LoadFromStream(TStream& stream) {
  uint8_t fixed[kCentralFileHeaderSize];
  TSvLeReader r(fixed, ReadUpTo(stream, fixed, sizeof fixed));
  uint16_t nameLength = 0;
  uint16_t extraLength = 0;
  uint16_t commentLength = 0;
  r.U32(FSignature);
  r.U16(FVersionMadeBy);
  LoadCommonFields(r, *this);
  r.U16(nameLength);
  r.U16(extraLength);
  r.U16(commentLength);
  r.U16(FDiskNumberStart);
  r.U16(FInternalFileAttributes);
  r.U32(FExternalFileAttributes);
  r.U32(FRelativeOffset);
  // The variable parts follow the fixed part in the order of their lengths. Each read starts where
  // the previous one stopped, so the order cannot change.
  FFileName = ReadBytesUpTo(stream, nameLength);
  FExtraField.LoadFromStream(stream, extraLength);
  FFileComment = ReadBytesUpTo(stream, commentLength);
  if (!IsValid()) throw ESvZipInvalid();
}

// ---- TSvZipDataDescriptor ---------------------------------------------------------------------

void TSvZipDataDescriptor::SaveToStream(TStream& stream) const {
  const uint64_t compressed = static_cast<uint64_t>(FCompressedSize);
  const uint64_t uncompressed = static_cast<uint64_t>(FUncompressedSize);
  // One size that does not fit widens both, since the descriptor has no mixed form: 100 bytes
  // compressed from 5,000,000,000 gives two 8-byte sizes and a record of 24 bytes instead of 16.
  const bool wide = compressed >= kEscape32 || uncompressed >= kEscape32;
  TSvLeWriter w(kZip64DataDescriptorSize);
  w.U32(kDataDescriptorSignature);
  w.U32(FCRC32);
  if (wide) {
    w.U64(compressed);
    w.U64(uncompressed);
  } else {
    w.U32(static_cast<uint32_t>(compressed));
    w.U32(static_cast<uint32_t>(uncompressed));
  }
  w.WriteTo(stream);
}

// ---- TSvZipDirectoryFileFooter ----------------------------------------------------------------

bool TSvZipDirectoryFileFooter::IsZip64() const {
  // The bounds are those of Clamp16 and Clamp32, so a field that gets escaped in the end record
  // also brings the Zip64 record with it: 65534 entries do not need it, 65535 do.
  return FDiskNumber >= kEscape16 || FStartDiskNumber >= kEscape16 ||
         static_cast<uint64_t>(FEntriesOnDisk) >= kEscape16 ||
         static_cast<uint64_t>(FTotalEntries) >= kEscape16 ||
         static_cast<uint64_t>(FDirectorySize) >= kEscape32 ||
         static_cast<uint64_t>(FDirectoryOffset) >= kEscape32;
}

void TSvZipDirectoryFileFooter::SaveToStream(TStream& stream, int64_t aZip64TailOffset) const {
  const uint16_t commentLength = FieldLength(FZipfileComment.size(), "archive comment");
  TSvLeWriter w(kZip64EndOfCentralDirSize + kZip64LocatorSize + kEndOfCentralDirSize +
                commentLength);
  if (IsZip64()) {
    // A negative `aZip64TailOffset` means the record starts at the stream's current position. That
    // position is still the start of the record here, because everything is gathered in `w` and
    // written at the end.
    const int64_t zip64Offset = aZip64TailOffset >= 0 ? aZip64TailOffset : stream.Position();
    w.U32(kZip64EndOfCentralDirSignature);
    // By the format, this size leaves out the signature and the size field itself.
    w.U64(kZip64EndOfCentralDirRemaining);
    w.U16(kVersionZip64);  // made by: host 0
    w.U16(kVersionZip64);
    w.U32(FDiskNumber);
    w.U32(FStartDiskNumber);
    w.U64(static_cast<uint64_t>(FEntriesOnDisk));
    w.U64(static_cast<uint64_t>(FTotalEntries));
    w.U64(static_cast<uint64_t>(FDirectorySize));
    w.U64(static_cast<uint64_t>(FDirectoryOffset));

    w.U32(kZip64LocatorSignature);
    w.U32(FDiskNumber);
    // Points back to the Zip64 record above; a reader finds the locator just before the end record
    // and follows this offset.
    w.U64(static_cast<uint64_t>(zip64Offset));
    // Disk numbers start at 0, while this is a total: a single-disk archive has disk number 0 and
    // a total of 1.
    w.U32(FDiskNumber + 1);
  }
  // Written in either case and placed last, because readers look for this signature from the end
  // of the file.
  w.U32(kEndOfCentralDirSignature);
  w.U16(Clamp16(FDiskNumber));
  w.U16(Clamp16(FStartDiskNumber));
  w.U16(Clamp16(static_cast<uint64_t>(FEntriesOnDisk)));
  w.U16(Clamp16(static_cast<uint64_t>(FTotalEntries)));
  w.U32(Clamp32(static_cast<uint64_t>(FDirectorySize)));
  w.U32(Clamp32(static_cast<uint64_t>(FDirectoryOffset)));
  w.U16(commentLength);
  w.Bytes(FZipfileComment);
  w.WriteTo(stream);
}

TSvZipEndRecordFields ReadEndRecordFields(const uint8_t* fixed) {
  TSvLeReader r(fixed, kEndOfCentralDirSize);
  TSvZipEndRecordFields fields;
  r.U32(fields.Signature);
  r.U16(fields.DiskNumber);
  r.U16(fields.StartDiskNumber);
  r.U16(fields.EntriesOnDisk);
  r.U16(fields.TotalEntries);
  r.U32(fields.DirectorySize);
  r.U32(fields.DirectoryOffset);
  r.U16(fields.CommentLength);
  return fields;
}

void TSvZipDirectoryFileFooter::LoadFromStream(TStream& stream) {
  uint8_t fixed[kEndOfCentralDirSize];
  stream.ReadBuffer(fixed, sizeof fixed);
  const TSvZipEndRecordFields fields = ReadEndRecordFields(fixed);
  if (fields.Signature != kEndOfCentralDirSignature) throw ESvZipInvalid();
  FDiskNumber = fields.DiskNumber;
  FStartDiskNumber = fields.StartDiskNumber;
  FEntriesOnDisk = fields.EntriesOnDisk;
  FTotalEntries = fields.TotalEntries;
  FDirectorySize = fields.DirectorySize;
  FDirectoryOffset = fields.DirectoryOffset;
  std::string comment(fields.CommentLength, '\0');
  if (fields.CommentLength > 0) stream.ReadBuffer(comment.data(), fields.CommentLength);
  FZipfileComment = std::move(comment);
}

// Must follow LoadFromStream, whose values decide what is taken from here.
void TSvZipDirectoryFileFooter::LoadZip64FromStream(TStream& stream) {
  uint8_t fixed[kZip64EndOfCentralDirSize];
  stream.ReadBuffer(fixed, sizeof fixed);
  TSvLeReader r(fixed, sizeof fixed);
  uint32_t signature = 0, disk = 0, startDisk = 0;
  uint64_t entriesOnDisk = 0, totalEntries = 0, size = 0, offset = 0;
  r.U32(signature);
  if (signature != kZip64EndOfCentralDirSignature) throw ESvZipInvalid();
  r.Skip(8 + 2 + 2);  // size of the remaining record, version made by, version needed
  r.U32(disk);
  r.U32(startDisk);
  r.U64(entriesOnDisk);
  r.U64(totalEntries);
  r.U64(size);
  r.U64(offset);
  // Only an escaped field is replaced; the others keep the value from the end record. With 65535
  // total entries there and 70000 here, the total becomes 70000, while a disk number of 0 stays 0
  // whatever this record says.
  if (FDiskNumber == kEscape16) FDiskNumber = disk;
  if (FStartDiskNumber == kEscape16) FStartDiskNumber = startDisk;
  if (FEntriesOnDisk == kEscape16) FEntriesOnDisk = static_cast<int64_t>(entriesOnDisk);
  if (FTotalEntries == kEscape16) FTotalEntries = static_cast<int64_t>(totalEntries);
  if (FDirectorySize == kEscape32) FDirectorySize = static_cast<int64_t>(size);
  if (FDirectoryOffset == kEscape32) FDirectoryOffset = static_cast<int64_t>(offset);
}

// ---- TSvZip64Locator --------------------------------------------------------------------------

bool TSvZip64Locator::LoadFromStream(TStream& stream) {
  uint8_t fixed[kZip64LocatorSize];
  stream.ReadBuffer(fixed, sizeof fixed);
  TSvLeReader r(fixed, sizeof fixed);
  uint32_t signature = 0;
  uint64_t offset = 0;
  r.U32(signature);
  // Another signature means there is no locator at this place, which is reported by the result and
  // not by an exception. The members keep their values, but the stream has moved past the bytes
  // read.
  if (signature != kZip64LocatorSignature) return false;
  r.U32(FZip64Disk);
  r.U64(offset);
  r.U32(FTotalDisks);
  FZip64Offset = static_cast<int64_t>(offset);
  return true;
}
