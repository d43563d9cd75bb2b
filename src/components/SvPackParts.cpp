// The pack routine's zipper and browser: thin adapters over the engine's TSvZipper and
// TSvCustomZipBrowser that relay progress and item failures, each failure with what the
// archive knows beyond its class and code.
#include "components/SvPackParts.h"

#include <memory>

#include "archive/SvArcTyp.h"
#include "components/SvZBrows.h"
#include "components/SvZipper.h"
#include "platform/FileSystem.h"

namespace {

bool SameFile(const std::u16string& a, const std::u16string& b) {
  TFileAttributeData da, db;
  return GetFileAttributeData(a, da) && GetFileAttributeData(b, db) && da.Device == db.Device &&
         da.Inode == db.Inode;
}

class TEngineZipper final : public TJobZipper {
 public:
  TEngineZipper() {
    // The overall progress comes from the archive and from its save; progress within one item
    // repeats the last overall value, so that a long single file still keeps a window alive.
    // The zipper clears Abort before each call, and the routine never sets it.
    FZipper.OnArchiveProgress = [this](TObject*, uint8_t percent, bool&) { Overall(percent); };
    FZipper.OnArchiveSaveProgress = [this](TObject*, uint8_t percent, bool&) { Overall(percent); };
    FZipper.OnArchiveItemProgress = [this](TObject*, TSvArchiveItem* item, uint8_t percent, bool&) {
      if (OnProgress) OnProgress(FLastOverall);
      if (OnItemProgress) OnItemProgress(item ? item->FileName() : std::u16string(), percent);
    };
    FZipper.OnProcessItemFailure = [this](TObject*, TSvArchiveItem* item, TSvProcessType,
                                          TSvErrorClass errorClass, int32_t errorCode) {
      if (!OnItemFailure) return;
      TJobItemFailure failure;
      failure.ErrorClass = static_cast<int32_t>(errorClass);
      failure.ErrorCode = errorCode;
      if (item) {
        failure.DiskFileName = item->DiskFileName();
        if (errorClass == ecArchiveError && errorCode == kSvDuplicateNameCode) {
          const int stored = FZipper.FindFile(item->FileName());
          failure.SameFileStored =
              stored >= 0 && SameFile(FZipper.Items(stored)->DiskFileName(), item->DiskFileName());
        }
      }
      if (const TSvZipArchive* zip = FZipper.ZipArchive()) failure.Cause = zip->ItemFailureCause();
      OnItemFailure(failure);
    };
  }

  void SetTempDirectory(const std::u16string& value) override { FZipper.SetTempDirectory(value); }
  void SetBaseDirectory(const std::u16string& value) override { FZipper.SetBaseDirectory(value); }
  std::u16string BaseDirectory() override { return FZipper.BaseDirectory(); }
  void SetReplaceExisting(bool value) override { FZipper.SetReplaceExisting(value); }
  void SetExpectedTarget(const TNameState& value) override { FZipper.SetExpectedTarget(value); }
  void SetFileName(const std::u16string& value) override { FZipper.SetFileName(value); }
  void SetSaveSettings(const TSvZipSaveSettings& value) override {
    FZipper.SetSaveSettings(value);
  }
  void SetAutoSave(bool value) override { FZipper.SetAutoSave(value); }
  void SetDOSMode(bool value) override { FZipper.SetDOSMode(value); }
  void AddFiles(const std::u16string& mask, uint32_t searchAttr) override {
    FZipper.AddListedPath(mask, searchAttr);
  }
  int32_t Count() override { return FZipper.Count(); }
  void Save() override { FZipper.Save(); }
  void CloseArchive() override { FZipper.CloseArchive(); }

 private:
  void Overall(uint8_t percent) {
    FLastOverall = percent;
    if (OnProgress) OnProgress(percent);
  }

  TSvZipper FZipper;
  uint8_t FLastOverall = 0;
};

class TEngineBrowser final : public TJobBrowser {
 public:
  void OpenArchive(const std::u16string& fileName) override { FBrowser.OpenArchive(fileName); }
  int32_t Count() override { return FBrowser.Count(); }
  void CloseArchive() override { FBrowser.CloseArchive(); }

 private:
  TSvCustomZipBrowser FBrowser;
};

class TEngineComponents final : public TJobComponents {
 public:
  std::unique_ptr<TJobZipper> NewZipper() override { return std::make_unique<TEngineZipper>(); }
  std::unique_ptr<TJobBrowser> NewBrowser() override { return std::make_unique<TEngineBrowser>(); }
};

}  // namespace

std::unique_ptr<TJobComponents> NewEngineComponents() {
  return std::make_unique<TEngineComponents>();
}
