// The components' common base: settings, relays, the Stream property and forwarding to the
// attached archive.
#include "components/SvBrowse.h"

#include "archive/SvExcept.h"
#include "zip/SvArcDetect.h"
#include "zip/SvZipArc.h"

TSvBaseBrowser::TSvBaseBrowser() = default;

TSvBaseBrowser::~TSvBaseBrowser() {
  // The archive goes first, while every member its relays refer to still exists.
  FArchive.reset();
}

TSvArchiveItem* TSvBaseBrowser::Items(int index) const { return RequireArchive().Items(index); }

TSvArchive& TSvBaseBrowser::RequireArchive() const {
  if (!FArchive) throw ESvNoArchive();
  return *FArchive;
}

// ---- Properties -------------------------------------------------------------------------------

void TSvBaseBrowser::SetBaseDirectory(const std::u16string& value) {
  if (FArchive) {
    FArchive->SetBaseDirectory(value);
    FBaseDirectory = FArchive->BaseDirectory();
  } else {
    FBaseDirectory = value;
  }
}

void TSvBaseBrowser::SetTempDirectory(const std::u16string& value) {
  FTempDirectory = value;
  if (FArchive) FArchive->SetTempDirectory(value);
}

void TSvBaseBrowser::SetSpanningThreshold(int32_t value) {
  FSpanningThreshold = value;
  if (FArchive) FArchive->SetSpanningThreshold(value);
}

void TSvBaseBrowser::SetLogFile(const std::u16string& value) {
  FLogFile = value;
  if (FArchive) FArchive->SetLogFile(value);
  SetLogging(!value.empty());
}

void TSvBaseBrowser::SetLogging(bool value) {
  FLogging = value;
  if (FArchive) FArchive->SetLogging(value);
}

void TSvBaseBrowser::SetArchiveType(TSvArchiveType value) {
  if (FArchive && FArchive->Status() == asInvalid) throw ESvArchiveBusy();
  FArchiveType = value;
}

void TSvBaseBrowser::SetOnRequestImage(const TSvRequestImageEvent& handler) {
  FOnRequestImage = handler;
  if (FArchive) FArchive->OnRequestImage = handler;
}

TStream* TSvBaseBrowser::Stream() const { return FArchive ? FArchive->Stream() : nullptr; }

void TSvBaseBrowser::SetStream(TStream* stream) {
  FFileName.clear();
  DetachQuietly();
  if (stream) {
    const TSvArchiveType type = FForceType ? FArchiveType : DetectStreamType(*stream);
    if (type < atZip || type > atSelfExtZip) throw ESvUnhandledType();
    Attach(std::make_unique<TSvZipArchive>(stream, u""));
    ConfigureArchive();
    FArchive->Load();
    FArchiveType = type;
  }
  NotifyChange();
}

// ---- Operations -------------------------------------------------------------------------------

void TSvBaseBrowser::CloseArchive() {
  if (!FFileName.empty()) SetFileName(u"");
}

int TSvBaseBrowser::FindItem(const TSvArchiveItem* item) const {
  return FArchive ? FArchive->FindItem(item) : -1;
}

int TSvBaseBrowser::FindFile(const std::u16string& fileName) const {
  return FArchive ? FArchive->FindFile(fileName) : -1;
}

void TSvBaseBrowser::ClearTags() { RequireArchive().ClearTags(); }

void TSvBaseBrowser::TagItems(const std::u16string& fileMask) {
  RequireArchive().TagItems(fileMask);
}

void TSvBaseBrowser::UnTagItems(const std::u16string& fileMask) {
  RequireArchive().UnTagItems(fileMask);
}

void TSvBaseBrowser::Loaded() { NotifyChange(); }

void TSvBaseBrowser::DetachQuietly() {
  if (!FArchive) return;
  try {
    FArchive->Save();
  } catch (...) {
    // Leaving an archive this way never fails; the archive is freed in every case.
  }
  FArchive.reset();
}

// ---- Relays -----------------------------------------------------------------------------------

void TSvBaseBrowser::ResetProgressMeters() {
  if (auto meter = FArchiveProgressMeter.lock()) meter->ResetMeter();
  if (auto meter = FItemProgressMeter.lock()) meter->ResetMeter();
}

void TSvBaseBrowser::ReportItemProgress(TObject*, TSvArchiveItem* item, uint8_t progress,
                                        bool& abort) {
  abort = false;
  if (auto meter = FItemProgressMeter.lock()) meter->ShowProgress(progress);
  if (OnArchiveItemProgress) OnArchiveItemProgress(this, item, progress, abort);
}

void TSvBaseBrowser::ReportArchiveProgress(TObject*, uint8_t progress, bool& abort) {
  abort = false;
  if (auto meter = FArchiveProgressMeter.lock()) meter->ShowProgress(progress);
  if (OnArchiveProgress) OnArchiveProgress(this, progress, abort);
}

void TSvBaseBrowser::NotifyChange() {
  if (OnChange) OnChange(this);
}

void TSvBaseBrowser::ConfirmProcessItem(TObject*, TSvArchiveItem* item, TSvProcessType processType,
                                        bool& confirm) {
  confirm = true;
  if (auto meter = FItemProgressMeter.lock()) meter->ResetMeter();
  if (OnConfirmProcessItem) OnConfirmProcessItem(this, item, processType, confirm);
}

void TSvBaseBrowser::NotifyLoad(TObject*) {
  if (OnLoad) OnLoad(this);
}

void TSvBaseBrowser::ReportProcessItemFailure(TObject*, TSvArchiveItem* item,
                                              TSvProcessType processType, TSvErrorClass errorClass,
                                              int32_t errorCode) {
  if (OnProcessItemFailure) OnProcessItemFailure(this, item, processType, errorClass, errorCode);
}

void TSvBaseBrowser::ConfigureArchive() {
  ResetProgressMeters();
  if (!FArchive) return;
  TSvArchive& archive = *FArchive;
  archive.SetSpanningThreshold(FSpanningThreshold);
  archive.SetLogFile(FLogFile);
  archive.SetLogging(FLogging);
  archive.SetTempDirectory(FTempDirectory);
  SetBaseDirectory(FBaseDirectory);  // the archive checks and normalises it
  archive.OnArchiveProgress = [this](TObject* sender, uint8_t progress, bool& abort) {
    ReportArchiveProgress(sender, progress, abort);
  };
  archive.OnArchiveItemProgress = [this](TObject* sender, TSvArchiveItem* item, uint8_t progress,
                                         bool& abort) {
    ReportItemProgress(sender, item, progress, abort);
  };
  archive.OnConfirmProcessItem = [this](TObject* sender, TSvArchiveItem* item,
                                        TSvProcessType processType, bool& confirm) {
    ConfirmProcessItem(sender, item, processType, confirm);
  };
  archive.OnLoad = [this](TObject* sender) { NotifyLoad(sender); };
  archive.OnProcessItemFailure = [this](TObject* sender, TSvArchiveItem* item,
                                        TSvProcessType processType, TSvErrorClass errorClass,
                                        int32_t errorCode) {
    ReportProcessItemFailure(sender, item, processType, errorClass, errorCode);
  };
  archive.OnRequestImage = FOnRequestImage;
}
