// TSvZipItem: the ZIP form of an archive item. Its central directory header record is the one
// source of truth for what goes into the file; beside it the item keeps the full 64-bit sizes,
// offset and disk number, maintains the Zip64 sub-field and the version numbers as values
// change, decides how a Unicode name is stored (OEM or ANSI code page, or UTF-8, with a Unicode
// Path sub-field where needed), recovers Unicode names on reading, and writes its records.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "archive/SvArcTyp.h"
#include "zip/SvDfCryS.h"
#include "zip/SvZipAes.h"
#include "zip/SvZipTyp.h"

class TSvZipItem : public TSvArchiveItem {
 public:
  TSvZipItem();
  ~TSvZipItem() override;

  // ---- Inherited accessors kept in step with the central header
  uint32_t CRC32() const override;
  uint32_t ExternalFileAttributes() const override;
  // The directory attribute, or a name ending in "/" or "\".
  bool IsDirectory() const override;
  bool IsEncrypted() const override;
  uint16_t LastModFileDate() const override;
  uint16_t LastModFileTime() const override;
  // DOS attributes; from the Unix mode in the high half for Unix hosts (or when the value
  // cannot be DOS attributes).
  uint32_t NativeFileAttributes() const override;
  void SetCompressedSize(int64_t value) override;
  void SetCRC32(uint32_t value) override;
  void SetExternalFileAttributes(uint32_t value) override;
  // Chooses the stored bytes: OEM, then ANSI code page without best fit, then the same with
  // best fit, else UTF-8 (flag bit 11). Host 0 for an OEM name, 11 for an ANSI or a UTF-8 one
  // (host 0 would tell readers to convert from the OEM code page). A code-page name with
  // non-ASCII characters gets a
  // Unicode Path sub-field 0x7075; 0x554E is always removed. A name that cannot be stored at
  // all (it holds host bytes that are not UTF-8) raises ESvUnaddressableName and leaves the
  // item unchanged.
  void SetFileName(const std::u16string& value) override;
  void SetLastModFileDate(uint16_t value) override;
  void SetLastModFileTime(uint16_t value) override;
  void SetUncompressedSize(int64_t value) override;

  // ---- ZIP properties
  uint16_t CompressionMethod() const { return FItemInfo->CompressionMethod(); }
  void SetCompressionMethod(uint16_t value);
  uint8_t HostSystem() const { return static_cast<uint8_t>(FItemInfo->FVersionMadeBy >> 8); }
  // The low byte of VersionMadeBy stays 0 until the next RefreshVersions.
  void SetHostSystem(uint8_t value);
  uint16_t GeneralPurposeBitFlag() const { return FItemInfo->FGeneralPurposeBitFlag; }
  void SetGeneralPurposeBitFlag(uint16_t value);
  uint16_t VersionMadeBy() const { return FItemInfo->FVersionMadeBy; }
  void SetVersionMadeBy(uint16_t value) { FItemInfo->FVersionMadeBy = value; }
  uint16_t VersionNeededToExtract() const { return FItemInfo->FVersionNeededToExtract; }
  void SetVersionNeededToExtract(uint16_t value) { FItemInfo->FVersionNeededToExtract = value; }
  uint32_t DiskNumberStart() const { return FDiskNumberStart; }
  void SetDiskNumberStart(uint32_t value);
  int64_t RelativeOffset() const { return FRelativeOffset; }
  void SetRelativeOffset(int64_t value);
  uint16_t InternalFileAttributes() const { return FItemInfo->FInternalFileAttributes; }
  void SetInternalFileAttributes(uint16_t value) { FItemInfo->FInternalFileAttributes = value; }
  const std::string& FileComment() const { return FItemInfo->FFileComment; }
  void SetFileComment(const std::string& value) { FItemInfo->FFileComment = value; }
  // The central extra field.
  TSvExtraField& ExtraField() const { return FItemInfo->FExtraField; }
  // The extra field written into the local header (empty for new items).
  TSvExtraField& LFHExtraField() const { return *FLFHExtraField; }
  const std::string& RawFileName() const { return FItemInfo->FFileName; }
  double CompressionRatio() const { return FItemInfo->CompressionRatio(); }
  TSvZipDeflationOption DeflationOption() const { return FItemInfo->DeflationOption(); }
  TSvZipDictionarySize DictionarySize() const { return FItemInfo->DictionarySize(); }
  int ShannonFanoTreeCount() const { return FItemInfo->ShannonFanoTreeCount(); }
  // The central header record itself.
  const TSvZipDirectoryFileHeader& ItemInfo() const { return *FItemInfo; }
  // The WinZip AES sub-field of an entry of method 99, from the central extra field. False
  // when the entry is not a WinZip AES entry or its sub-field cannot be read.
  bool WinZipAes(TSvZipAesField& aes) const;
  // The method the entry's data was compressed with before any encryption: the method field,
  // or for a WinZip AES entry the method its sub-field names.
  uint16_t DataCompressionMethod() const;

  // ---- Records
  // Reads one central directory header at the stream's position and sets the item up from it
  // (Unicode name, full sizes and offset); the action becomes aaNone, the tag is cleared.
  void LoadFromStream(TStream& stream);
  // The local header. With `zip64` (or sizes that need it) both sizes are escaped and given in
  // a Zip64 sub-field, so a writer that reserves the header's room before it knows the sizes
  // can always keep its length.
  void WriteLocalHeader(TStream& stream, bool zip64 = false) const;
  // Length of that header in bytes.
  int64_t LocalHeaderSize(bool zip64) const;
  bool LocalHeaderNeedsZip64() const;
  void WriteCentralHeader(TStream& stream) const;
  void WriteDataDescriptor(TStream& stream) const;

  // Version needed from the WinZip AES and Zip64 sub-fields, directory, encryption and method;
  // the low byte of version made by follows it.
  void RefreshVersions();
  // Puts or removes the central Zip64 sub-field for the values that overflow their fields.
  void RefreshZip64Field();

  // The cipher's keys at the checkpoints of the item's encrypted data, as its compression noted
  // them, for the check of the written entry; taking them leaves the list empty.
  void SetCipherCheckpoints(std::vector<TSvZipCipherKeys> keys) {
    FCipherCheckpoints = std::move(keys);
  }
  std::vector<TSvZipCipherKeys> TakeCipherCheckpoints() { return std::exchange(FCipherCheckpoints, {}); }
  // Forgets what the check of an earlier compression of the item needed (its cipher's
  // checkpoints, the data's CRC-32, AES keys).
  void ClearCheckData() {
    FCipherCheckpoints.clear();
    FHasDataCrc = false;
    FAesKeys.reset();
  }
  // The CRC-32 of the item's data where its headers store another value (a WinZip AE-2 entry
  // stores 0), for the check of the written entry; otherwise CRC32.
  uint32_t DataCrc32() const { return FHasDataCrc ? FDataCrc : CRC32(); }
  void SetDataCrc32(uint32_t value) {
    FDataCrc = value;
    FHasDataCrc = true;
  }
  // The keys a WinZip AES entry was encrypted with, for its check (none once read from a file).
  const std::shared_ptr<const TSvZipAesWritten>& AesKeys() const { return FAesKeys; }
  void SetAesKeys(std::shared_ptr<const TSvZipAesWritten> keys) { FAesKeys = std::move(keys); }

 private:
  void BuildLocalHeader(TSvZipLocalFileHeader& local, bool zip64) const;
  std::u16string DecodeStoredName() const;
  void ReadZip64Field();

  std::unique_ptr<TSvZipDirectoryFileHeader> FItemInfo;
  uint32_t FDiskNumberStart = 0;
  std::unique_ptr<TSvExtraField> FLFHExtraField;
  int64_t FRelativeOffset = 0;
  std::vector<TSvZipCipherKeys> FCipherCheckpoints;
  uint32_t FDataCrc = 0;
  bool FHasDataCrc = false;
  std::shared_ptr<const TSvZipAesWritten> FAesKeys;
};
