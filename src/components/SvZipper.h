// TSvCustomZipper and TSvZipper: the component that opens or creates a ZIP archive by file
// name, configures it with the writing settings (method, Deflate preset, store options, item
// compression), adds and changes items, and saves it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "components/SvZBrows.h"

class TSvCustomZipper : public TSvCustomZipBrowser {
 public:
  // Method smBestMethod, preset doNormal, store options strip-drive and remove-dots.
  TSvCustomZipper();
  ~TSvCustomZipper() override;

  // Saves and frees the attached archive (a failed save propagates and keeps it attached);
  // then opens an existing file of a ZIP type read-only and loads it, or starts a new, empty
  // .zip archive. Nothing is created on disk: a new archive's file appears when a save
  // delivers it complete, and an opened one is replaced the same way. ESvUnhandledType for a
  // type that cannot be opened or created; a failure while configuring or loading leaves the
  // new archive attached.
  void SetFileName(const std::u16string& value) override;
  // Whether SetFileName can start a new archive at `fileName` when no type is forced: the
  // zipper creates ZIP archives only, and a name with no file behind it (or one replaced) has
  // only its extension to tell the type (".zip" or ".jar", in any case).
  static bool CanCreate(const std::u16string& fileName);
  // With ReplaceExisting, a name at which a file (or anything else) exists starts a new, empty
  // archive too, instead of opening that file: the file is replaced when the new archive is
  // saved, and stays as it was until then. This is "overwrite": never delete first, never add
  // to the old archive. Off by default; set it before FileName.
  bool ReplaceExisting() const { return FReplaceExisting; }
  void SetReplaceExisting(bool value) { FReplaceExisting = value; }
  // What had the name when the caller's run began (NameStateOf), given to the archive that
  // FileName attaches: its file is delivered only in place of exactly that, so a run never
  // replaces what another run delivered meanwhile, nor a file changed since. A name noted free
  // that is taken by then is another run's file: it is not opened and added to. Unset by
  // default; set it before FileName.
  const std::optional<TNameState>& ExpectedTarget() const { return FExpectedTarget; }
  void SetExpectedTarget(std::optional<TNameState> value) { FExpectedTarget = std::move(value); }
  // Sets the ZIP archive's comment; ESvNoArchive without a ZIP archive.
  void SetZipfileComment(const std::string& value) override;

  // ---- Settings, each stored and given to the attached archive
  bool AutoSave() const { return FAutoSave; }
  void SetAutoSave(bool value);
  bool DOSMode() const { return FDOSMode; }
  void SetDOSMode(bool value);
  TSvStoreOptions StoreOptions() const { return FStoreOptions; }
  void SetStoreOptions(TSvStoreOptions value);
  // Given to a ZIP archive only.
  TSvZipSupportedMethod CompressionMethodToUse() const { return FCompressionMethodToUse; }
  void SetCompressionMethodToUse(TSvZipSupportedMethod value);
  TSvZipDeflationOption DeflationOption() const { return FDeflationOption; }
  void SetDeflationOption(TSvZipDeflationOption value);
  // Threads a save works on: 0 (the default) one per processor the process may use, 1 only the
  // caller's; the events reach the caller on its own thread either way.
  uint32_t Threads() const { return FThreads; }
  void SetThreads(uint32_t value);
  // How new items are encrypted when there is a password (the traditional cipher by default).
  TSvZipEncryption Encryption() const { return FEncryption; }
  void SetEncryption(TSvZipEncryption value);
  // Method, preset, threads, encryption and password at once, as one value; given to the
  // attached archive at once.
  void SetSaveSettings(const TSvZipSaveSettings& value);

  std::shared_ptr<ISvProgressMeter> ArchiveSaveProgressMeter() const {
    return FArchiveSaveProgressMeter.lock();
  }
  void SetArchiveSaveProgressMeter(const std::shared_ptr<ISvProgressMeter>& meter) {
    FArchiveSaveProgressMeter = meter;
  }

  // ---- Operations: forwarded to the attached archive, then OnChange; ESvNoArchive without one
  void AddFiles(const std::u16string& fileMask, uint32_t searchAttr);
  // TSvArchive::AddListedPath on the attached archive.
  void AddListedPath(const std::u16string& path, uint32_t searchAttr);
  void AddFilesEx(const std::u16string& fileMask, const std::u16string& exclusionMask,
                  uint32_t searchAttr);
  // Rewinds `fromStream` to 0 first; the archive saves at once.
  void AddFromStream(const std::u16string& newName, TStream* fromStream);
  void DeleteAt(int index);
  void DeleteFiles(const std::u16string& fileMask);
  void DeleteFilesEx(const std::u16string& fileMask, const std::u16string& exclusionMask);
  void DeleteTaggedItems();
  void FreshenFiles(const std::u16string& fileMask);
  void FreshenFilesEx(const std::u16string& fileMask, const std::u16string& exclusionMask);
  void FreshenTaggedItems();
  void Move(TSvArchiveItem* item, const std::u16string& newStoredPath);
  void Replace(TSvArchiveItem* item);
  // Saves the attached archive, then OnChange; does nothing without an archive.
  void Save();

  // ---- User events (raised with the component as Sender; stored only)
  TSvArchiveConfirmEvent OnConfirmSave;
  TSvArchiveEvent OnSave;
  TSvArchiveProgressEvent OnArchiveSaveProgress;

 protected:
  void ResetProgressMeters() override;
  // Level 3: the writing settings and relays; for a ZIP archive also the method, the preset,
  // the thread count, the blank-disk request and the two insertion helpers.
  void ConfigureArchive() override;
  virtual void ConfirmSave(TObject* sender, bool& confirm);
  virtual void NotifySave(TObject* sender);
  void ReportArchiveSaveProgress(TObject* sender, uint8_t progress, bool& abort);
  // The archive's insertion helpers: compress one item from its disk file, or from a stream
  // (ESvZipNoInsertion without one).
  void InsertItemHandler(TSvZipArchive* sender, TSvZipItem* item, TStream* outStream);
  void InsertStreamHandler(TSvZipArchive* sender, TSvZipItem* item, TStream* outStream,
                           TStream* inStream);

 private:
  // Runs `op` on the attached archive, then NotifyChange.
  template <class Op>
  void Forward(Op op);

  bool FAutoSave = false;
  bool FReplaceExisting = false;
  std::optional<TNameState> FExpectedTarget;
  TSvZipSupportedMethod FCompressionMethodToUse = smBestMethod;
  TSvZipEncryption FEncryption = zeTraditional;
  TSvZipDeflationOption FDeflationOption = doNormal;
  uint32_t FThreads = 0;
  bool FDOSMode = false;
  std::weak_ptr<ISvProgressMeter> FArchiveSaveProgressMeter;
  TSvStoreOptions FStoreOptions{soStripDrive, soRemoveDots};
};

// The zipper with every property of its ancestors public; it adds nothing.
class TSvZipper : public TSvCustomZipper {};
