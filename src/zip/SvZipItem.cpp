// The ZIP item: accessors over the central header, Zip64 and version upkeep, name storage and
// recovery, and the item's three records.
#include "zip/SvZipItem.h"

#include <algorithm>

#include "archive/SvExcept.h"
#include "archive/SvUtils.h"
#include "platform/Crc32.h"
#include "platform/Exceptions.h"
#include "platform/Text.h"
#include "zip/SvCharset.h"
#include "zip/SvLeBytes.h"
#include "zip/SvZipFmt.h"

namespace {

// A negative value turns into a huge unsigned one and so counts as overflowing. 0xFFFFFFFF counts
// too, because a 32-bit field holding it means "look in the Zip64 field"; the largest value that
// fits is 0xFFFFFFFE. Clamp32 uses the same limit, so a header field is escaped exactly when this
// returns true.
bool Overflows32(int64_t v) { return static_cast<uint64_t>(v) >= kEscape32; }

// Windows' number of UTF-8 as a code page (CP_UTF8): the system's code pages under its "Beta:
// Use Unicode UTF-8" setting.
constexpr unsigned kUtf8CodePage = 65001;

bool HasNonAscii(const std::u16string& s) {
  return std::any_of(s.begin(), s.end(), [](char16_t c) { return c > 0x7F; });
}

}  // namespace

// The item carries two extra fields: the one reached through ExtraField(), from which the Zip64
// and Unicode name data are managed, and FLFHExtraField, which only the local header starts from.
TSvZipItem::TSvZipItem()
    : FItemInfo(std::make_unique<TSvZipDirectoryFileHeader>()),
      FLFHExtraField(std::make_unique<TSvExtraField>()) {}

TSvZipItem::~TSvZipItem() = default;

// ---- Inherited accessors ----------------------------------------------------------------------

uint32_t TSvZipItem::CRC32() const { return FItemInfo->FCRC32; }

uint32_t TSvZipItem::ExternalFileAttributes() const { return FItemInfo->FExternalFileAttributes; }

// Either sign is enough: the attribute bit, or a name ending in a slash of either kind, for
// entries whose attributes do not mark a folder.
bool TSvZipItem::IsDirectory() const {
  if (ExternalFileAttributes() & faDirectory) return true;
  const std::u16string& name = FileName();
  return !name.empty() && (name.back() == u'/' || name.back() == u'\\');
}

bool TSvZipItem::IsEncrypted() const { return FItemInfo->IsEncrypted(); }

uint16_t TSvZipItem::LastModFileDate() const { return FItemInfo->FLastModFileDate; }

uint16_t TSvZipItem::LastModFileTime() const { return FItemInfo->FLastModFileTime; }

uint32_t TSvZipItem::NativeFileAttributes() const {
  const uint32_t attr = ExternalFileAttributes();
  // A Unix mode sits in the upper 16 bits. It is also taken from other hosts when the upper half
  // is at least 2: 0x81A40000 gives mode 0x81A4, while 0x00000020 goes on to the line below and
  // gives the DOS attributes 0x20.
  if (HostSystem() == kHostUnix || attr > 0x1FFFF) return UnixModeToDosAttributes(attr >> 16);
  return attr & 0xFF;
}

// The base class keeps the full 64-bit size and the header the clamped one. The base must be set
// first, since RefreshZip64Field reads the size back through CompressedSize().
void TSvZipItem::SetCompressedSize(int64_t value) {
  TSvArchiveItem::SetCompressedSize(value);
  FItemInfo->FCompressedSize = Clamp32(static_cast<uint64_t>(value));
  RefreshZip64Field();
}

void TSvZipItem::SetUncompressedSize(int64_t value) {
  TSvArchiveItem::SetUncompressedSize(value);
  FItemInfo->FUncompressedSize = Clamp32(static_cast<uint64_t>(value));
  RefreshZip64Field();
}

void TSvZipItem::SetCRC32(uint32_t value) { FItemInfo->FCRC32 = value; }

void TSvZipItem::SetExternalFileAttributes(uint32_t value) {
  FItemInfo->FExternalFileAttributes = value;
}

void TSvZipItem::SetLastModFileDate(uint16_t value) { FItemInfo->FLastModFileDate = value; }

void TSvZipItem::SetLastModFileTime(uint16_t value) { FItemInfo->FLastModFileTime = value; }

// ---- ZIP properties ---------------------------------------------------------------------------

void TSvZipItem::SetCompressionMethod(uint16_t value) {
  // The method takes part in the version needed: going from stored to deflated raises it from 10
  // to 20, unless something else already asks for more.
  FItemInfo->SetCompressionMethod(value);
  RefreshVersions();
}

void TSvZipItem::SetHostSystem(uint8_t value) {
  FItemInfo->FVersionMadeBy = static_cast<uint16_t>((value & 0x7F) << 8);
}

void TSvZipItem::SetGeneralPurposeBitFlag(uint16_t value) {
  FItemInfo->FGeneralPurposeBitFlag = value;
  RefreshVersions();
}

// 0xFFFE is still stored as it is; from 0xFFFF on, the header gets the escape value and
// RefreshZip64Field puts the real number into the Zip64 field.
void TSvZipItem::SetDiskNumberStart(uint32_t value) {
  FDiskNumberStart = value;
  FItemInfo->FDiskNumberStart =
      value <= kMaxDiskNumber16 ? static_cast<uint16_t>(value) : kEscape16;
  RefreshZip64Field();
}

void TSvZipItem::SetRelativeOffset(int64_t value) {
  FRelativeOffset = value;
  FItemInfo->FRelativeOffset = Clamp32(static_cast<uint64_t>(value));
  RefreshZip64Field();
}

bool TSvZipItem::WinZipAes(TSvZipAesField& aes) const {
  return CompressionMethod() == kMethodWinZipAes && ReadWinZipAesField(ExtraField(), aes);
}

uint16_t TSvZipItem::DataCompressionMethod() const {
  TSvZipAesField aes;
  return WinZipAes(aes) ? aes.Method : CompressionMethod();
}

// ---- Consistency ------------------------------------------------------------------------------

void TSvZipItem::RefreshVersions() {
  uint16_t needed = kVersionStored;
  if (ExtraField().Has(kExtraWinZipAes))
    needed = kVersionWinZipAes;
  else if (ExtraField().Has(kExtraZip64))
    needed = kVersionZip64;
  else if (IsDirectory() || IsEncrypted() || CompressionMethod() >= 7)
    needed = kVersionDefault;
  FItemInfo->FVersionNeededToExtract = needed;
  FItemInfo->FVersionMadeBy = static_cast<uint16_t>((FItemInfo->FVersionMadeBy & 0xFF00) +
                                                    std::max(needed, kVersionDefault));
}

void TSvZipItem::RefreshZip64Field() {
  const bool had = ExtraField().Has(kExtraZip64);
  // Room for all four values: three of 8 bytes and one of 4. Only those that overflow are written,
  // and their order is the one ReadZip64Field expects, since nothing in the field says which value
  // is which. If only the compressed size overflows, the field is 8 bytes long.
  TSvLeWriter w(28);
  if (Overflows32(UncompressedSize())) w.U64(static_cast<uint64_t>(UncompressedSize()));
  if (Overflows32(CompressedSize())) w.U64(static_cast<uint64_t>(CompressedSize()));
  if (Overflows32(FRelativeOffset)) w.U64(static_cast<uint64_t>(FRelativeOffset));
  if (FDiskNumberStart > kMaxDiskNumber16) w.U32(FDiskNumberStart);
  if (w.Size() > 0)
    ExtraField().Put(kExtraZip64, w.Data().data(), static_cast<uint16_t>(w.Size()));
  else
    ExtraField().Delete(kExtraZip64);
  // The versions depend on whether the field exists, not on what it holds, so they are worked out
  // again only when it appears or goes away.
  if (ExtraField().Has(kExtraZip64) != had) RefreshVersions();
}

// ---- Name storage -----------------------------------------------------------------------------

void TSvZipItem::SetFileName(const std::u16string& value) {
  // Everything is worked out before anything changes, so a name that cannot be stored leaves
  // the item as it was.
  const unsigned ansi = AnsiCodePage();
  const unsigned oem = OemCodePage();
  std::string stored;
  uint8_t host = kHostMsDos;
  unsigned codePage = oem;  // the code page of the stored bytes
  bool utf8 = false;
  if (TryEncodeName(value, oem, false, stored)) {
  } else if (ansi != oem && TryEncodeName(value, ansi, false, stored)) {
    host = kHostNtfs;
    codePage = ansi;
  } else if (TryEncodeName(value, oem, true, stored)) {
  } else if (ansi != oem && TryEncodeName(value, ansi, true, stored)) {
    host = kHostNtfs;
    codePage = ansi;
  } else {
    utf8 = true;
  }
  // Bytes in a UTF-8 code page are a UTF-8 name: they carry the flag that says so, and no
  // Unicode Path field repeats them (APPNOTE 4.6.9). Without the flag, a reader that ignores
  // that field (Python's zipfile does) takes the bytes for a code page of its own: a Japanese
  // one shows 請求書 as 隲区ｱよ嶌. An ASCII name reads the same in every code page and stays
  // unflagged.
  if (codePage == kUtf8CodePage && HasNonAscii(value)) utf8 = true;
  // A UTF-8 name is written with the same host as an ANSI one: readers that take host 0 for
  // DOS convert its bytes from the OEM code page and garble the name (Info-ZIP's unzip).
  if (utf8) host = kHostNtfs;
  // Strict UTF-8: a name carrying escaped host bytes has no UTF-8 form, and storing a
  // replacement would name a different file.
  std::string unicodePath;
  const bool needUnicodePath = !utf8 && HasNonAscii(value);
  if ((utf8 || needUnicodePath) && !TryU16ToUtf8Strict(value, unicodePath))
    throw ESvUnaddressableName(U16ToUtf8(value));
  if (utf8) stored = unicodePath;
  if (stored.size() > kMaxFieldLength)
    throw ESvException("File name is longer than a ZIP header can hold: " + U16ToUtf8(value));

  TSvArchiveItem::SetFileName(value);
  FItemInfo->SetIsUTF8(utf8);
  SetHostSystem(host);
  FItemInfo->FFileName = stored;
  if (needUnicodePath) {
    TSvLeWriter w(kUnicodePathHeadSize + unicodePath.size());
    w.U8(kUnicodePathVersion);
    w.U32(Crc32Of(stored.data(), stored.size()));
    w.Bytes(unicodePath);
    ExtraField().Put(kExtraUnicodePath, w.Data().data(), static_cast<uint16_t>(w.Size()));
  } else {
    ExtraField().Delete(kExtraUnicodePath);
  }
  ExtraField().Delete(kExtraForeignUnicodeName);
}

// ---- Loading ----------------------------------------------------------------------------------

std::u16string TSvZipItem::DecodeStoredName() const {
  const std::string& raw = FItemInfo->FFileName;
  // Sources are tried from the most to the least certain: UTF-8 bytes, the Unicode path field, the
  // foreign name field, and last a code page chosen by host.
  if (FItemInfo->IsUTF8() || ClassifyNameBytes(raw) == kNameUtf8) return Utf8ToU16(raw);

  const uint8_t* data;
  uint16_t size;
  // Asks for at least two bytes of name after the 5-byte head; a non-ASCII character takes no
  // fewer in UTF-8.
  if (ExtraField().Get(kExtraUnicodePath, data, size) && size > kUnicodePathHeadSize + 1) {
    TSvLeReader r(data, size);
    uint8_t version = 0;
    uint32_t crc = 0;
    r.U8(version);
    r.U32(crc);
    if (version == kUnicodePathVersion && crc == Crc32Of(raw.data(), raw.size()))
      return Utf8ToU16(std::string_view(reinterpret_cast<const char*>(data) + kUnicodePathHeadSize,
                                        size - kUnicodePathHeadSize));
  }

  if (ExtraField().Get(kExtraForeignUnicodeName, data, size) && size > 10) {
    TSvLeReader r(data, size);
    uint32_t tag = 0, count = 0;
    r.U32(tag);
    r.U32(count);
    // The size must match the count exactly, so every read in the loop below has its two bytes: 5
    // characters need 8 + 10 = 18. The sum is done in 64 bits so that a huge count cannot wrap
    // around and match.
    if (tag == kForeignUnicodeNameTag &&
        size == kForeignUnicodeNameHeadSize + 2 * uint64_t{count}) {
      std::u16string name(count, u'\0');
      for (uint32_t i = 0; i < count; ++i) {
        uint16_t unit = 0;
        r.U16(unit);
        name[i] = static_cast<char16_t>(unit);
      }
      return name;
    }
  }

  const unsigned ansi = AnsiCodePage();
  const unsigned oem = OemCodePage();
  // Host 0 means OEM bytes. Other hosts mean ANSI, unless the bytes themselves look like OEM text.
  if (ansi == oem || (HostSystem() != kHostMsDos && !LooksLikeOemText(raw, oem)))
    return DecodeCodePage(raw, ansi);
  return DecodeCodePage(raw, oem);
}

void TSvZipItem::ReadZip64Field() {
  const uint8_t* data;
  uint16_t size;
  // Without the field, the values LoadFromStream took from the header stand, even those equal to
  // the escape value.
  if (!ExtraField().Get(kExtraZip64, data, size)) return;
  // Only the values whose header fields are escaped are present, in this order; each one must
  // be there in full.
  TSvLeReader r(data, size);
  const TSvZipDirectoryFileHeader& h = *FItemInfo;
  uint64_t v64 = 0;
  if (h.FUncompressedSize == kEscape32) {
    if (!r.U64(v64)) throw EReadError();
    TSvArchiveItem::SetUncompressedSize(static_cast<int64_t>(v64));
  }
  if (h.FCompressedSize == kEscape32) {
    if (!r.U64(v64)) throw EReadError();
    TSvArchiveItem::SetCompressedSize(static_cast<int64_t>(v64));
  }
  if (h.FRelativeOffset == kEscape32) {
    if (!r.U64(v64)) throw EReadError();
    FRelativeOffset = static_cast<int64_t>(v64);
  }
  if (h.FDiskNumberStart == kEscape16) {
    uint32_t v32 = 0;
    if (!r.U32(v32)) throw EReadError();
    FDiskNumberStart = v32;
  }
}

void TSvZipItem::LoadFromStream(TStream& stream) {
  FItemInfo->LoadFromStream(stream);
  const std::u16string name = DecodeStoredName();
  TSvArchiveItem::SetFileName(name);
  const TSvZipDirectoryFileHeader& h = *FItemInfo;
  // The base setters and plain assignments are used on purpose: this class's own setters call
  // RefreshZip64Field, which would overwrite the Zip64 field just loaded before ReadZip64Field has
  // taken the real values from it.
  TSvArchiveItem::SetUncompressedSize(h.FUncompressedSize);
  TSvArchiveItem::SetCompressedSize(h.FCompressedSize);
  FRelativeOffset = h.FRelativeOffset;
  FDiskNumberStart = h.FDiskNumberStart;
  ReadZip64Field();
  std::u16string disk = name;
  std::replace(disk.begin(), disk.end(), u'/', u'\\');
  SetDiskFileName(disk);
  SetAction(aaNone);
  SetTagged(false);
}

// ---- Records ----------------------------------------------------------------------------------

void TSvZipItem::BuildLocalHeader(TSvZipLocalFileHeader& local, bool zip64) const {
  local.FVersionNeededToExtract = FItemInfo->FVersionNeededToExtract;
  local.FGeneralPurposeBitFlag = FItemInfo->FGeneralPurposeBitFlag;
  local.FCompressionMethod = FItemInfo->FCompressionMethod;
  local.FLastModFileTime = FItemInfo->FLastModFileTime;
  local.FLastModFileDate = FItemInfo->FLastModFileDate;
  local.FCRC32 = FItemInfo->FCRC32;
  local.FFileName = RawFileName();
  local.FExtraField.Assign(*FLFHExtraField);
  local.FExtraField.CloneFrom(ExtraField(), kExtraUnicodePath);
  local.FExtraField.CloneFrom(ExtraField(), kExtraForeignUnicodeName);
  // A WinZip AES entry names its real method in both headers.
  if (ExtraField().Has(kExtraWinZipAes))
    local.FExtraField.CloneFrom(ExtraField(), kExtraWinZipAes);
  if (!zip64 && !Overflows32(CompressedSize()) && !Overflows32(UncompressedSize())) {
    local.FCompressedSize = static_cast<uint32_t>(CompressedSize());
    local.FUncompressedSize = static_cast<uint32_t>(UncompressedSize());
    local.FExtraField.Delete(kExtraZip64);
  } else {
    local.FCompressedSize = kEscape32;
    local.FUncompressedSize = kEscape32;
    TSvLeWriter w(16);
    w.U64(static_cast<uint64_t>(UncompressedSize()));
    w.U64(static_cast<uint64_t>(CompressedSize()));
    local.FExtraField.Put(kExtraZip64, w.Data().data(), 16);
    if (local.FVersionNeededToExtract < kVersionZip64)
      local.FVersionNeededToExtract = kVersionZip64;
  }
}

bool TSvZipItem::LocalHeaderNeedsZip64() const {
  // Offset and disk number do not count here, as a local header has no place for them.
  return Overflows32(CompressedSize()) || Overflows32(UncompressedSize());
}

int64_t TSvZipItem::LocalHeaderSize(bool zip64) const {
  // Measures a header built the same way as in WriteLocalHeader, so the two agree only for the
  // same `zip64` and an unchanged item. An 8-byte name with 20 bytes of extra field gives 30 + 8 +
  // 20 = 58.
  TSvZipLocalFileHeader local;
  BuildLocalHeader(local, zip64);
  return kLocalFileHeaderSize + static_cast<int64_t>(local.FFileName.size()) +
         static_cast<int64_t>(local.FExtraField.Buffer().size());
}

void TSvZipItem::WriteLocalHeader(TStream& stream, bool zip64) const {
  TSvZipLocalFileHeader local;
  BuildLocalHeader(local, zip64);
  local.SaveToStream(stream);
}

// Nothing is recomputed here; the setters have to have kept FItemInfo up to date.
void TSvZipItem::WriteCentralHeader(TStream& stream) const { FItemInfo->SaveToStream(stream); }

void TSvZipItem::WriteDataDescriptor(TStream& stream) const {
  TSvZipDataDescriptor d;
  d.FCRC32 = FItemInfo->FCRC32;
  // The full sizes are passed on, not the header's clamped ones, which may be mere escape values.
  d.FCompressedSize = CompressedSize();
  d.FUncompressedSize = UncompressedSize();
  d.SaveToStream(stream);
}
