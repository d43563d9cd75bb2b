// The job's zipper and browser: thin adapters over the engine's TSvZipper and
// TSvCustomZipBrowser that relay progress and item failures to the job.
#include <memory>

#include "app/model/JobComponents.h"
#include "components/SvZBrows.h"
#include "components/SvZipper.h"

namespace {

class TEngineZipper final : public TJobZipper {
 public:
  TEngineZipper() {
    // The overall progress comes from the archive and from its save; progress within one item
    // repeats the last overall value, so that a long single file still keeps the window alive.
    // The zipper clears Abort before each call, and the job never sets it.
    FZipper.OnArchiveProgress = [this](TObject*, uint8_t percent, bool&) { Overall(percent); };
    FZipper.OnArchiveSaveProgress = [this](TObject*, uint8_t percent, bool&) { Overall(percent); };
    FZipper.OnArchiveItemProgress = [this](TObject*, auto*, uint8_t, bool&) {
      if (OnProgress) OnProgress(FLastOverall);
    };
    FZipper.OnProcessItemFailure = [this](TObject*, auto*, auto, auto errorClass,
                                          int32_t errorCode) {
      if (OnItemFailure) OnItemFailure(static_cast<int32_t>(errorClass), errorCode);
    };
  }

  void SetTempDirectory(const std::u16string& value) override { FZipper.SetTempDirectory(value); }
  void SetBaseDirectory(const std::u16string& value) override { FZipper.SetBaseDirectory(value); }
  std::u16string BaseDirectory() override { return FZipper.BaseDirectory(); }
  void SetReplaceExisting(bool value) override { FZipper.SetReplaceExisting(value); }
  void SetFileName(const std::u16string& value) override { FZipper.SetFileName(value); }
  void SetPassword(const std::string& value) override { FZipper.SetPassword(value); }
  void SetAutoSave(bool value) override { FZipper.SetAutoSave(value); }
  void SetDOSMode(bool value) override { FZipper.SetDOSMode(value); }
  void AddFiles(const std::u16string& mask, uint32_t searchAttr) override {
    FZipper.AddFiles(mask, searchAttr);
  }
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
