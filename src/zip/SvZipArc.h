// TSvZipArchive: the ZIP archive type of the archive model. It holds the ZIP settings (method,
// Deflate preset, password), the end-record values and the helpers through which components
// plug in item compression and extraction; it creates ZIP items for disk files with their
// stored names, and reads and writes the archive file.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "archive/SvArcTyp.h"
#include "deflate/SvDfCtx.h"
#include "platform/FileState.h"
#include "platform/Secret.h"
#include "zip/SvZipCipher.h"
#include "zip/SvZipItem.h"
#include "zip/SvZipTyp.h"

class TSvThreadPool;
class TSvZipArchive;
class TSvZipVerifier;

// Compresses one item from its disk file into `outStream` (see CompressFileItem).
using TSvZipInsertHelper =
    std::function<void(TSvZipArchive* archive, TSvZipItem* item, TStream* outStream)>;
// Compresses one item from `inStream` into `outStream` (see CompressStreamItem).
using TSvZipInsertFromStreamHelper = std::function<void(TSvZipArchive* archive, TSvZipItem* item,
                                                        TStream* outStream, TStream* inStream)>;
// Extraction and testing, supplied by the components that can decode.
using TSvZipExtractHelper =
    std::function<void(TSvZipArchive* archive, TSvZipItem* item, const std::u16string& newName)>;
using TSvZipExtractToStreamHelper =
    std::function<void(TSvZipArchive* archive, TSvZipItem* item, TStream* outStream)>;
using TSvZipTestHelper = std::function<void(TSvZipArchive* archive, TSvZipItem* item)>;

// Asks for the password of an encrypted item while extracting.
using TSvNeedPasswordEvent = std::function<void(TObject* Sender, std::string& NewPassword)>;
// Asks for a medium of a spanned set: the last one, disk N, or a blank one.
using TSvRequestDiskEvent = std::function<void(TObject* Sender, bool& Abort)>;
using TSvRequestNthDiskEvent =
    std::function<void(TObject* Sender, uint8_t DiskNumber, bool& Abort)>;

// The settings a save writes its new items with, carried as one value from the caller (the pack
// request) through the zipper to the archive.
struct TSvZipSaveSettings {
  TSvZipSupportedMethod Method = smBestMethod;
  TSvZipDeflationOption Level = doNormal;
  uint32_t Threads = 0;  // 0: one per processor the process may use
  TSvZipEncryption Encryption = zeTraditional;
  // Its bytes as the encryption takes them (the traditional cipher: the ANSI code page's; AES:
  // UTF-8); empty: no encryption.
  TSvSecret Password;
};

class TSvZipArchive : public TSvArchive {
 public:
  static constexpr uint8_t kDefaultPasswordRetries = 3;

  // Opens its own file stream on `fileName` with the stream mode `mode`.
  TSvZipArchive(const std::u16string& fileName, uint16_t mode);
  // Works on the caller's stream (which must outlive the archive).
  TSvZipArchive(TStream* stream, const std::u16string& archiveName);
  ~TSvZipArchive() override;

  // ---- Properties
  TSvZipItem* Items(int index) const { return GetItem(index); }
  TSvZipItem* GetItem(int index) const;
  // Replaces the item at `index` (the old one is destroyed).
  void PutItem(int index, std::unique_ptr<TSvZipItem> item);
  TSvZipSupportedMethod CompressionMethodToUse() const { return FCompressionMethodToUse; }
  void SetCompressionMethodToUse(TSvZipSupportedMethod value) { FCompressionMethodToUse = value; }
  TSvZipDeflationOption DeflationOption() const { return FDeflationOption; }
  void SetDeflationOption(TSvZipDeflationOption value) { FDeflationOption = value; }
  // The passphrase, its bytes as the encryption takes them (the traditional cipher: the ANSI
  // code page's; AES: UTF-8); empty means no encryption. The archive shares the one copy of it
  // that SetPasswordSecret gives.
  const std::string& Password() const { return FPassword.Bytes(); }
  void SetPassword(const std::string& value) { FPassword = TSvSecret::CopyOf(value); }
  const TSvSecret& PasswordSecret() const { return FPassword; }
  void SetPasswordSecret(TSvSecret value) { FPassword = std::move(value); }
  // How new items are encrypted when there is a password: the traditional cipher (the
  // default) or WinZip AES-256.
  TSvZipEncryption Encryption() const { return FEncryption; }
  void SetEncryption(TSvZipEncryption value) { FEncryption = value; }
  // Method, preset, threads, encryption and password in one value.
  TSvZipSaveSettings SaveSettings() const;
  void SetSaveSettings(const TSvZipSaveSettings& value);
  // Where the encryption's random bytes come from (its headers, its salts): empty (the default)
  // for the system's secure source; tests give their own, which the save's threads call at once.
  void SetRandomSource(TSvRandomSource value) { FRandom = std::move(value); }
  // The encryption of the save under way, or of one new item compressed outside a save (a new
  // one each call); null without a password.
  std::shared_ptr<const TSvZipItemCipher> ItemCipher() const;
  uint8_t PasswordRetries() const { return FPasswordRetries; }
  void SetPasswordRetries(uint8_t value) { FPasswordRetries = value; }
  bool IsExecutable() const { return FIsExecutable; }
  uint32_t StubSize() const { return FStubSize; }
  const std::string& ZipfileComment() const { return FInfo->FZipfileComment; }
  // Also marks the archive dirty.
  void SetZipfileComment(const std::string& value);
  // The end-record values of the archive as last read or written.
  const TSvZipDirectoryFileFooter& Info() const { return *FInfo; }
  bool SupportsEmptyFolders() const override { return true; }
  // Whether a save reads every new entry back (decrypted, inflated by zlib, CRC-32 and size
  // checked) before the archive is delivered; on by default. A failed check fails the save.
  bool VerifyWrites() const { return FVerifyWrites; }
  void SetVerifyWrites(bool value) { FVerifyWrites = value; }
  // How many threads a save may work on: 0 (the default) means one per processor the process
  // may use, 1 does everything on the caller's thread. With N, the save runs every parallel
  // step as a job on one pool of N - 1 workers, and the caller's thread, which writes the
  // archive, works on jobs too while it waits: the save never has more than N threads working
  // for it. Small items are then compressed ahead as jobs, so the insert helper is called on
  // several threads at once and must allow that (CompressFileItem does); the archive's layout
  // and its events (item progress, failures, save progress) are the same as on one thread, and
  // reach the caller on the caller's thread in archive order.
  uint32_t Threads() const { return FThreads; }
  void SetThreads(uint32_t value) { FThreads = value; }
  // The most threads a save works on: Threads, with 0 resolved to the processors the process
  // may use; at least 1.
  uint32_t ThreadLimit() const;
  // The save's pool while a save runs (its parallel steps are jobs there); null otherwise.
  TSvThreadPool* SavePool() const { return FSavePool; }
  // Whether `identity` is a file of the archive's own: the file a save is writing, or the
  // archive file it was read from. The item compressor never takes such a file as a source.
  bool IsOwnFile(const TFileIdentity& identity) const;
  // While a save reports an item it could not write (OnProcessItemFailure), the failure
  // itself: the event carries only a class and a code, and a caller that tells the user why
  // (the temporary folder is full, the file may not be read) looks here. Empty otherwise.
  std::exception_ptr ItemFailureCause() const { return FItemFailureCause; }
  // The encoder's working memory, leased to each thread that compresses an item and kept from
  // item to item (one context per thread that ever compressed at once).
  TSvDeflateContextPool& DeflateContexts() { return FDeflateContexts; }
  // The encoder's progress: on a job compressing an item ahead it is kept for the writer to
  // deliver; elsewhere it goes to OnProgress as the base does.
  void DoDeflateProgress(int32_t percentDone) override;
  // The store's progress of an item (`closing`: its last report, whose abort is not asked
  // for): kept for the writer on a job compressing an item ahead, else OnProgress.
  void DoStoreProgress(uint8_t percent, bool& abort, bool closing);

  // ---- Items
  // A new ZIP item for a disk path: method 8, flag 0, CRC and compressed size 0, the full disk
  // path, and the stored name of MakeStoredName. Sizes, time, attributes and flag bits are
  // filled in by the item compressor.
  std::unique_ptr<TSvArchiveItem> CreateItem(const std::u16string& fileName) override;
  // The stored name of a disk path: DOS short form in DOSMode, drive or UNC root stripped
  // (soStripDrive is added to StoreOptions for good), no leading "\", soStripPath and
  // soRemoveDots applied, "/" as separator.
  std::u16string MakeStoredName(const std::u16string& fileName) override;

  // ---- Helpers (set by the components) and events
  TSvZipInsertHelper InsertHelper;
  TSvZipInsertFromStreamHelper InsertFromStreamHelper;
  TSvZipExtractHelper ExtractHelper;
  TSvZipExtractToStreamHelper ExtractToStreamHelper;
  TSvZipTestHelper TestHelper;
  TSvNeedPasswordEvent OnNeedPassword;
  TSvRequestDiskEvent OnRequestLastDisk;
  TSvRequestNthDiskEvent OnRequestNthDisk;
  TSvRequestDiskEvent OnRequestBlankDisk;

 protected:
  // Pass the item to ExtractHelper / ExtractToStreamHelper / TestHelper; ESvZipNoExtraction
  // when the helper is not set.
  void ExtractItemToFile(int index, const std::u16string& fileName) override;
  void ExtractItemToStream(int index, TStream* stream) override;
  void TestItem(int index) override;
  // Reads the end record and the central directory into the item list.
  void ReadArchive() override;
  // Writes the whole archive from the item list.
  void WriteArchive() override;

  // Requests for the media of a spanned set; they fire the events (abort is set to false first,
  // and stays false when none is assigned).
  virtual void DoRequestLastDisk(bool& abort);
  virtual void DoRequestNthDisk(uint8_t diskNumber, bool& abort);
  virtual void DoRequestBlankDisk(bool& abort);

  TSvZipDirectoryFileFooter& MutableInfo() { return *FInfo; }
  void SetIsExecutable(bool value) { FIsExecutable = value; }
  void SetStubSize(uint32_t value) { FStubSize = value; }

 private:
  void InitZipDefaults();
  // Writes the new items of a save (SvZipArcWrite.cpp).
  friend class TSvZipNewItems;

  // ---- Writing (SvZipArcWrite.cpp)
  // Copies an item of the existing archive (local header rewritten, data unchanged).
  void CopyExistingItem(TSvZipItem& item, TStream& output);
  // Compresses a new item through the insert helpers and appends it.
  void WriteNewItem(TSvZipItem& item, TStream& output, TSvZipVerifier* verifier = nullptr);
  // Drops a new item that could not be written and reports it, its cause readable through
  // ItemFailureCause while the handler runs.
  void ReportItemFailure(TSvZipItem& item, TSvErrorClass errorClass, int32_t code,
                         std::exception_ptr cause);
  void WriteCentralDirectory(TStream& output);
  // Rewrites a caller's stream from the staged archive.
  void DeliverStaged(TStream& staged);

  // ---- Reading (SvZipArcRead.cpp)
  // Position of the end record, after asking for the last disk of a spanned set on a
  // removable drive where that applies; -1 when there is none.
  int64_t LocateEndRecord(uint32_t head);
  void ReadCentralDirectory();

  TSvZipSupportedMethod FCompressionMethodToUse = smBestMethod;
  TSvZipDeflationOption FDeflationOption = doNormal;
  std::unique_ptr<TSvZipDirectoryFileFooter> FInfo;
  bool FIsExecutable = false;
  TSvSecret FPassword;
  TSvZipEncryption FEncryption = zeTraditional;
  TSvRandomSource FRandom;
  std::shared_ptr<const TSvZipItemCipher> FSaveCipher;  // during a save
  uint8_t FPasswordRetries = kDefaultPasswordRetries;
  uint32_t FStubSize = 0;
  bool FVerifyWrites = true;
  uint32_t FThreads = 0;
  TSvThreadPool* FSavePool = nullptr;            // during a save
  std::optional<TFileIdentity> FOutputIdentity;  // the file being written, during a save
  std::exception_ptr FItemFailureCause;
  TSvDeflateContextPool FDeflateContexts;
  // FStubSize of an executable whose directory names no item in its first volume: where the
  // stub ends is not known from the items.
  static constexpr uint32_t kNoStub = 0xFFFFFFFF;
};
