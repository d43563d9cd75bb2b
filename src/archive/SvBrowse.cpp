// The components' common base: settings, relays and forwarding to the attached archive.
#include "archive/SvBrowse.h"

#include "archive/SvExcept.h"

// Keeps the settings, which outlive any one archive, and stands between the attached archive and
// the user's handlers. Setters store a value and pass it on if an archive is attached;
// `ConfigureArchive` replays the stored values into a newly attached one and hooks its events to
// the relays, which update the meters and raise the browser's own events. With no archive,
// searches answer -1, while item access and tagging throw through `RequireArchive`.
TSvBaseBrowser::TSvBaseBrowser() = default;
TSvBaseBrowser::~TSvBaseBrowser() = default;

TSvArchiveItem* TSvBaseBrowser::Items(int index) const { return RequireArchive().Items(index); }

TSvArchive& TSvBaseBrowser::RequireArchive() const {
  if (!FArchive) throw ESvNoArchive();
  return *FArchive;
}

void TSvBaseBrowser::SetBaseDirectory(const std::u16string& value) {
  if (FArchive) {
    FArchive->SetBaseDirectory(value);
    // The value is read back because the archive may change it; without an archive the raw text is
    // kept until `ConfigureArchive` passes it through here again.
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
  // The name must reach the archive first, as its `SetLogging` opens the file by that name. An
  // empty name switches logging off.
  SetLogging(!value.empty());
}

void TSvBaseBrowser::SetLogging(bool value) {
  FLogging = value;
  if (FArchive) FArchive->SetLogging(value);
}

void TSvBaseBrowser::SetArchiveType(TSvArchiveType value) {
  // The check precedes the assignment, so a refused change leaves the old type in place.
  if (FArchive && FArchive->Status() == asInvalid) throw ESvArchiveBusy();
  FArchiveType = value;
}

void TSvBaseBrowser::SetOnRequestImage(const TSvRequestImageEvent& handler) {
  FOnRequestImage = handler;
  if (FArchive) FArchive->OnRequestImage = handler;
}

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
void TSvBaseBrowser::TagItems(const std::u16string& fileMask) { RequireArchive().TagItems(fileMask); }
void TSvBaseBrowser::UnTagItems(const std::u16string& fileMask) {
  RequireArchive().UnTagItems(fileMask);
}

void TSvBaseBrowser::DetachQuietly() {
  if (!FArchive) return;
  try {
    FArchive->Save();
  } catch (...) {
    // A browser never fails on leaving an archive; the archive is freed in every case.
  }
  FArchive.reset();
}

// ---- Relays -----------------------------------------------------------------------------------

void TSvBaseBrowser::ResetProgressMeters() {
  // The meters are weak references: one that has been destroyed gives null here and is skipped.
  if (auto m = FArchiveProgressMeter.lock()) m->ResetMeter();
  if (auto m = FItemProgressMeter.lock()) m->ResetMeter();
}

void TSvBaseBrowser::ReportItemProgress(TObject*, TSvArchiveItem* item, uint8_t progress,
                                        bool& abort) {
  // Cleared first, so an abort can come only from the user's handler, which runs after the meter
  // has been updated.
  abort = false;
  if (auto m = FItemProgressMeter.lock()) m->ShowProgress(progress);
  if (OnArchiveItemProgress) OnArchiveItemProgress(this, item, progress, abort);
}

void TSvBaseBrowser::ReportArchiveProgress(TObject*, uint8_t progress, bool& abort) {
  abort = false;
  if (auto m = FArchiveProgressMeter.lock()) m->ShowProgress(progress);
  if (OnArchiveProgress) OnArchiveProgress(this, progress, abort);
}

void TSvBaseBrowser::NotifyChange() {
  if (OnChange) OnChange(this);
}

void TSvBaseBrowser::ConfirmProcessItem(TObject*, TSvArchiveItem* item,
                                        TSvProcessType processType, bool& confirm) {
  confirm = true;
  // The question is asked before an item is processed, so this is where the item meter returns to
  // its start.
  if (auto m = FItemProgressMeter.lock()) m->ResetMeter();
  if (OnConfirmProcessItem) OnConfirmProcessItem(this, item, processType, confirm);
}

void TSvBaseBrowser::NotifyLoad(TObject*) {
  if (OnLoad) OnLoad(this);
}

void TSvBaseBrowser::ReportProcessItemFailure(TObject*, TSvArchiveItem* item,
                                              TSvProcessType processType,
                                              TSvErrorClass errorClass, int32_t errorCode) {
  if (OnProcessItemFailure) OnProcessItemFailure(this, item, processType, errorClass, errorCode);
}

void TSvBaseBrowser::ConfigureArchive() {
  // Done before the null check, so the meters are reset even when no archive is attached.
  ResetProgressMeters();
  if (!FArchive) return;
  TSvArchive& a = *FArchive;
  a.SetSpanningThreshold(FSpanningThreshold);
  // Name before switch, as in `SetLogFile`: the other way round, the archive would open its log
  // under the name it held before.
  a.SetLogFile(FLogFile);
  a.SetLogging(FLogging);
  a.SetTempDirectory(FTempDirectory);
  SetBaseDirectory(FBaseDirectory);  // the archive checks and normalises it
  // The handlers capture `this`, so the archive must not raise events once the browser is gone.
  // The relays look up the user's handler at each call, so one assigned later works without
  // configuring again.
  a.OnArchiveProgress = [this](TObject* s, uint8_t p, bool& abort) {
    ReportArchiveProgress(s, p, abort);
  };
  a.OnArchiveItemProgress = [this](TObject* s, TSvArchiveItem* i, uint8_t p, bool& abort) {
    ReportItemProgress(s, i, p, abort);
  };
  a.OnConfirmProcessItem = [this](TObject* s, TSvArchiveItem* i, TSvProcessType t, bool& c) {
    ConfirmProcessItem(s, i, t, c);
  };
  a.OnLoad = [this](TObject* s) { NotifyLoad(s); };
  a.OnProcessItemFailure = [this](TObject* s, TSvArchiveItem* i, TSvProcessType t,
                                  TSvErrorClass c, int32_t code) {
    ReportProcessItemFailure(s, i, t, c, code);
  };
  // Copied directly instead of relayed, which is why `SetOnRequestImage` must also hand a later
  // handler to the attached archive.
  a.OnRequestImage = FOnRequestImage;
}
