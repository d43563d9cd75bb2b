// The base of the archive components: a browser keeps the archive settings as its own
// properties, owns the archive object attached for its file name (or stream), copies its
// settings and event relays into that archive, and forwards operations to it. User handlers
// receive the component itself as Sender, never the archive.
//
// The components' headers carry what their callers need of the engine: the archive's types,
// the ZIP settings and items, and the error family (archive/SvExcept.h) whose members the
// components raise or let pass; the front ends include components/ headers, never zip/ or
// archive/ ones.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "archive/SvArcTyp.h"
#include "archive/SvExcept.h"
#include "platform/Object.h"
#include "platform/Stream.h"

// A meter that shows progress. Components hold meters weakly (std::weak_ptr): a meter whose
// owner has destroyed it is no longer shown to, which is the component's destruction notice.
class ISvProgressMeter {
 public:
  virtual ~ISvProgressMeter() = default;
  virtual void ShowProgress(uint8_t percentage) = 0;
  virtual void ResetMeter() = 0;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

// The root of the components.
class TSvBaseComponent : public TObject {};

class TSvBaseBrowser : public TSvBaseComponent {
 public:
  // What Version() reads.
  static constexpr const char16_t* kVersion = u"5.0";

  TSvBaseBrowser();
  ~TSvBaseBrowser() override;  // frees the attached archive without saving it

  // ---- The archive
  // The attached archive, or null.
  TSvArchive* Archive() const { return FArchive.get(); }
  int Count() const { return FArchive ? FArchive->Count() : 0; }
  TSvArchiveStatus Status() const { return FArchive ? FArchive->Status() : asInvalid; }
  // The attached archive's item; ESvNoArchive without an archive.
  TSvArchiveItem* Items(int index) const;

  // ---- Properties
  const std::u16string& FileName() const { return FFileName; }
  // Ends the current attachment and attaches the archive of that name (none for an empty
  // name); the derived classes say how.
  virtual void SetFileName(const std::u16string& value) = 0;
  const std::u16string& BaseDirectory() const { return FBaseDirectory; }
  // With an archive attached the archive checks and normalises the value (ESvNoSuchDirectory
  // for a folder that does not exist) and the component keeps what the archive then holds;
  // without one the value is kept as given.
  void SetBaseDirectory(const std::u16string& value);
  const std::u16string& TempDirectory() const { return FTempDirectory; }
  void SetTempDirectory(const std::u16string& value);
  int32_t SpanningThreshold() const { return FSpanningThreshold; }
  void SetSpanningThreshold(int32_t value);
  const std::u16string& LogFile() const { return FLogFile; }
  // Also sets Logging: on for a non-empty name, off for an empty one.
  void SetLogFile(const std::u16string& value);
  bool Logging() const { return FLogging; }
  void SetLogging(bool value);
  TSvArchiveType ArchiveType() const { return FArchiveType; }
  // The type to force (with ForceType) for the next attachment. ESvArchiveBusy while an
  // archive whose status is asInvalid is attached.
  void SetArchiveType(TSvArchiveType value);
  bool ForceType() const { return FForceType; }
  void SetForceType(bool value) { FForceType = value; }
  // Reads "5.0"; writing is ignored.
  std::u16string Version() const { return kVersion; }
  void SetVersion(const std::u16string&) {}

  // The attached archive's stream (its own file stream, or the caller's), or null.
  TStream* Stream() const;
  // Ends the current attachment (saving it, failures ignored) and clears FileName; then, for a
  // stream, attaches an archive over it of the type its content shows (or the forced type).
  // ESvUnhandledType for a type that cannot be created. The caller keeps the stream, which must
  // outlive the attachment.
  void SetStream(TStream* stream);

  // Meters are held weakly; setting one drops the previous one.
  std::shared_ptr<ISvProgressMeter> ArchiveProgressMeter() const {
    return FArchiveProgressMeter.lock();
  }
  void SetArchiveProgressMeter(const std::shared_ptr<ISvProgressMeter>& meter) {
    FArchiveProgressMeter = meter;
  }
  std::shared_ptr<ISvProgressMeter> ItemProgressMeter() const { return FItemProgressMeter.lock(); }
  void SetItemProgressMeter(const std::shared_ptr<ISvProgressMeter>& meter) {
    FItemProgressMeter = meter;
  }

  const TSvRequestImageEvent& OnRequestImage() const { return FOnRequestImage; }
  // Stored, and given to the attached archive.
  virtual void SetOnRequestImage(const TSvRequestImageEvent& handler);

  // ---- Operations
  void OpenArchive(const std::u16string& fileName) { SetFileName(fileName); }
  // The same as setting an empty file name (when the name is not empty already).
  void CloseArchive();
  // The archive's answer, -1 without archive.
  int FindItem(const TSvArchiveItem* item) const;
  int FindFile(const std::u16string& fileName) const;
  // Forwarded to the archive; ESvNoArchive without one.
  void ClearTags();
  void TagItems(const std::u16string& fileMask);
  void UnTagItems(const std::u16string& fileMask);
  // After the component's settings have been put in place in one go: NotifyChange.
  virtual void Loaded();

  // ---- User events (raised with the component as Sender; stored only)
  TSvArchiveProgressEvent OnArchiveProgress;
  TSvArchiveItemProgressEvent OnArchiveItemProgress;
  TNotifyEvent OnChange;  // after every change
  TSvArchiveItemConfirmEvent OnConfirmProcessItem;
  TSvArchiveEvent OnLoad;
  TSvArchiveItemFailureEvent OnProcessItemFailure;

 protected:
  // ---- Relays from the archive to the meters and the user's handlers
  virtual void ResetProgressMeters();
  virtual void ReportItemProgress(TObject* sender, TSvArchiveItem* item, uint8_t progress,
                                  bool& abort);
  virtual void ReportArchiveProgress(TObject* sender, uint8_t progress, bool& abort);
  virtual void NotifyChange();
  virtual void ConfirmProcessItem(TObject* sender, TSvArchiveItem* item, TSvProcessType processType,
                                  bool& confirm);
  virtual void NotifyLoad(TObject* sender);
  virtual void ReportProcessItemFailure(TObject* sender, TSvArchiveItem* item,
                                        TSvProcessType processType, TSvErrorClass errorClass,
                                        int32_t errorCode);
  // Copies the component's settings and relays into a newly attached archive. Each level of
  // the class tree first runs the level above it.
  virtual void ConfigureArchive();

  // ---- For the derived classes
  // Makes `archive` the attached one; the component owns it from now on.
  void Attach(std::unique_ptr<TSvArchive> archive) { FArchive = std::move(archive); }
  // Frees the attached archive without saving it.
  void Detach() { FArchive.reset(); }
  // Saves the attached archive, ignoring any failure, then frees it.
  void DetachQuietly();
  void StoreFileName(const std::u16string& value) { FFileName = value; }
  void StoreArchiveType(TSvArchiveType value) { FArchiveType = value; }
  // ESvNoArchive when no archive is attached.
  TSvArchive& RequireArchive() const;

 private:
  std::unique_ptr<TSvArchive> FArchive;
  int32_t FSpanningThreshold = 0;
  std::weak_ptr<ISvProgressMeter> FItemProgressMeter;
  std::weak_ptr<ISvProgressMeter> FArchiveProgressMeter;
  std::u16string FBaseDirectory;
  std::u16string FFileName;
  std::u16string FLogFile;
  bool FLogging = false;
  TSvRequestImageEvent FOnRequestImage;
  std::u16string FTempDirectory;
  TSvArchiveType FArchiveType = atUnknown;
  bool FForceType = false;
};
