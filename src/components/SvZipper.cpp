// The zipper: opening or creating a ZIP archive by file name, the writing settings it hands to
// the archive, and the forwarded operations.
#include "components/SvZipper.h"

#include "archive/SvExcept.h"
#include "platform/Delivery.h"
#include "platform/FileSystem.h"
#include "zip/SvArcDetect.h"
#include "zip/SvZipPrc.h"

TSvCustomZipper::TSvCustomZipper() = default;

TSvCustomZipper::~TSvCustomZipper() = default;

void TSvCustomZipper::SetFileName(const std::u16string& value) {
  StoreFileName(value);
  if (Archive()) {
    Archive()->Save();  // a failure leaves the old archive attached
    Detach();
  }
  TSvArchiveType type = ArchiveType();
  if (!value.empty()) {
    // A name noted free that is taken now holds another run's file, never one to add to: the
    // new archive's delivery then fails, as the name is no longer free.
    const bool taken = FExpectedTarget && !FExpectedTarget->Exists && NameExists(value);
    const bool replace = taken || (FReplaceExisting && NameExists(value));
    if (!ForceType()) type = replace ? ArchiveTypeFromExtension(value) : DetectArchiveType(value, atUnknown);
    if (FileExists(value) && !replace) {
      // TAR, GZip, BZip2 and cabinet archives have no class in this program.
      if (!IsZipType(type)) throw ESvUnhandledType();
      Attach(std::make_unique<TSvZipArchive>(value, fmOpenRead | fmShareDenyNone));
      Archive()->SetExpectedTarget(FExpectedTarget);
      ConfigureArchive();
      Archive()->Load();
    } else {
      // Only the extension can speak for a file that does not exist yet (or is replaced).
      if (type != atZip) throw ESvUnhandledType();
      Attach(std::make_unique<TSvZipArchive>(value, fmCreate));
      Archive()->SetReplaceExisting(replace);
      Archive()->SetExpectedTarget(FExpectedTarget);
      ConfigureArchive();
    }
  }
  StoreArchiveType(type);
  NotifyChange();
}

bool TSvCustomZipper::CanCreate(const std::u16string& fileName) {
  return ArchiveTypeFromExtension(fileName) == atZip;
}

void TSvCustomZipper::SetZipfileComment(const std::string& value) {
  TSvZipArchive* zip = ZipArchive();
  if (!zip) throw ESvNoArchive();
  zip->SetZipfileComment(value);
}

// ---- Settings ---------------------------------------------------------------------------------

void TSvCustomZipper::SetAutoSave(bool value) {
  FAutoSave = value;
  if (Archive()) Archive()->SetAutoSave(value);
}

void TSvCustomZipper::SetDOSMode(bool value) {
  FDOSMode = value;
  if (Archive()) Archive()->SetDOSMode(value);
}

void TSvCustomZipper::SetStoreOptions(TSvStoreOptions value) {
  FStoreOptions = value;
  if (Archive()) Archive()->SetStoreOptions(value);
}

void TSvCustomZipper::SetCompressionMethodToUse(TSvZipSupportedMethod value) {
  FCompressionMethodToUse = value;
  if (TSvZipArchive* zip = ZipArchive()) zip->SetCompressionMethodToUse(value);
}

void TSvCustomZipper::SetDeflationOption(TSvZipDeflationOption value) {
  FDeflationOption = value;
  if (TSvZipArchive* zip = ZipArchive()) zip->SetDeflationOption(value);
}

void TSvCustomZipper::SetThreads(uint32_t value) {
  FThreads = value;
  if (TSvZipArchive* zip = ZipArchive()) zip->SetThreads(value);
}

void TSvCustomZipper::SetEncryption(TSvZipEncryption value) {
  FEncryption = value;
  if (TSvZipArchive* zip = ZipArchive()) zip->SetEncryption(value);
}

void TSvCustomZipper::SetSaveSettings(const TSvZipSaveSettings& value) {
  FCompressionMethodToUse = value.Method;
  FDeflationOption = value.Level;
  FThreads = value.Threads;
  FEncryption = value.Encryption;
  SetPasswordSecret(value.Password);
  if (TSvZipArchive* zip = ZipArchive()) zip->SetSaveSettings(value);
}

// ---- Operations -------------------------------------------------------------------------------

template <class Op>
void TSvCustomZipper::Forward(Op op) {
  op(RequireArchive());
  NotifyChange();
}

void TSvCustomZipper::AddFiles(const std::u16string& fileMask, uint32_t searchAttr) {
  Forward([&](TSvArchive& a) { a.AddFiles(fileMask, searchAttr); });
}

void TSvCustomZipper::AddListedPath(const std::u16string& path, uint32_t searchAttr) {
  Forward([&](TSvArchive& a) { a.AddListedPath(path, searchAttr); });
}

void TSvCustomZipper::AddFilesEx(const std::u16string& fileMask,
                                 const std::u16string& exclusionMask, uint32_t searchAttr) {
  Forward([&](TSvArchive& a) { a.AddFilesEx(fileMask, exclusionMask, searchAttr); });
}

void TSvCustomZipper::AddFromStream(const std::u16string& newName, TStream* fromStream) {
  Forward([&](TSvArchive& a) {
    if (fromStream) fromStream->SetPosition(0);
    a.AddFromStream(newName, fromStream);
  });
}

void TSvCustomZipper::DeleteAt(int index) {
  Forward([&](TSvArchive& a) { a.DeleteAt(index); });
}

void TSvCustomZipper::DeleteFiles(const std::u16string& fileMask) {
  Forward([&](TSvArchive& a) { a.DeleteFiles(fileMask); });
}

void TSvCustomZipper::DeleteFilesEx(const std::u16string& fileMask,
                                    const std::u16string& exclusionMask) {
  Forward([&](TSvArchive& a) { a.DeleteFilesEx(fileMask, exclusionMask); });
}

void TSvCustomZipper::DeleteTaggedItems() {
  Forward([](TSvArchive& a) { a.DeleteTaggedItems(); });
}

void TSvCustomZipper::FreshenFiles(const std::u16string& fileMask) {
  Forward([&](TSvArchive& a) { a.FreshenFiles(fileMask); });
}

void TSvCustomZipper::FreshenFilesEx(const std::u16string& fileMask,
                                     const std::u16string& exclusionMask) {
  Forward([&](TSvArchive& a) { a.FreshenFilesEx(fileMask, exclusionMask); });
}

void TSvCustomZipper::FreshenTaggedItems() {
  Forward([](TSvArchive& a) { a.FreshenTaggedItems(); });
}

void TSvCustomZipper::Move(TSvArchiveItem* item, const std::u16string& newStoredPath) {
  Forward([&](TSvArchive& a) { a.Move(item, newStoredPath); });
}

void TSvCustomZipper::Replace(TSvArchiveItem* item) {
  Forward([&](TSvArchive& a) { a.Replace(item); });
}

void TSvCustomZipper::Save() {
  if (!Archive()) return;
  Archive()->Save();
  NotifyChange();
}

// ---- Relays -----------------------------------------------------------------------------------

void TSvCustomZipper::ResetProgressMeters() {
  TSvCustomZipBrowser::ResetProgressMeters();
  if (auto meter = FArchiveSaveProgressMeter.lock()) meter->ResetMeter();
}

void TSvCustomZipper::ConfirmSave(TObject*, bool& confirm) {
  confirm = true;
  if (OnConfirmSave) OnConfirmSave(this, confirm);
}

void TSvCustomZipper::NotifySave(TObject*) {
  if (OnSave) OnSave(this);
}

void TSvCustomZipper::ReportArchiveSaveProgress(TObject*, uint8_t progress, bool& abort) {
  abort = false;
  if (auto meter = FArchiveSaveProgressMeter.lock()) meter->ShowProgress(progress);
  if (OnArchiveSaveProgress) OnArchiveSaveProgress(this, progress, abort);
}

void TSvCustomZipper::InsertItemHandler(TSvZipArchive* sender, TSvZipItem* item,
                                        TStream* outStream) {
  CompressFileItem(sender, item, outStream);
}

void TSvCustomZipper::InsertStreamHandler(TSvZipArchive* sender, TSvZipItem* item,
                                          TStream* outStream, TStream* inStream) {
  if (!inStream) throw ESvZipNoInsertion();
  CompressStreamItem(sender, item, outStream, inStream);
}

void TSvCustomZipper::ConfigureArchive() {
  TSvCustomZipBrowser::ConfigureArchive();
  TSvArchive* archive = Archive();
  if (!archive) return;
  archive->SetAutoSave(FAutoSave);
  archive->SetDOSMode(FDOSMode);
  archive->SetStoreOptions(FStoreOptions);
  archive->OnArchiveSaveProgress = [this](TObject* sender, uint8_t progress, bool& abort) {
    ReportArchiveSaveProgress(sender, progress, abort);
  };
  archive->OnConfirmSave = [this](TObject* sender, bool& confirm) { ConfirmSave(sender, confirm); };
  archive->OnSave = [this](TObject* sender) { NotifySave(sender); };
  if (TSvZipArchive* zip = ZipArchive()) {
    zip->SetSaveSettings(
        {FCompressionMethodToUse, FDeflationOption, FThreads, FEncryption, PasswordSecret()});
    zip->OnRequestBlankDisk = OnRequestBlankDisk();
    zip->InsertHelper = [this](TSvZipArchive* sender, TSvZipItem* item, TStream* out) {
      InsertItemHandler(sender, item, out);
    };
    zip->InsertFromStreamHelper = [this](TSvZipArchive* sender, TSvZipItem* item, TStream* out,
                                         TStream* in) {
      InsertStreamHandler(sender, item, out, in);
    };
  }
}
