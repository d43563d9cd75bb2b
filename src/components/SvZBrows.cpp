// The ZIP browser: opening an existing archive read-only by file name, and the ZIP settings it
// hands to the archive.
#include "components/SvZBrows.h"

#include "archive/SvExcept.h"
#include "platform/FileSystem.h"
#include "zip/SvArcDetect.h"

TSvCustomZipBrowser::TSvCustomZipBrowser() = default;
TSvCustomZipBrowser::~TSvCustomZipBrowser() = default;

void TSvCustomZipBrowser::SetFileName(const std::u16string& value) {
  StoreFileName(value);
  DetachQuietly();
  if (!value.empty() && FileExists(value)) {
    const TSvArchiveType type = ForceType() ? ArchiveType() : DetectArchiveType(value, atUnknown);
    // TAR, GZip, BZip2 and cabinet archives have no class in this program.
    if (!IsZipType(type)) throw ESvUnhandledType();
    Attach(std::make_unique<TSvZipArchive>(value, fmOpenRead | fmShareDenyNone));
    ConfigureArchive();
    Archive()->Load();
    StoreArchiveType(type);
  }
  NotifyChange();
}

TSvZipArchive* TSvCustomZipBrowser::ZipArchive() const {
  return dynamic_cast<TSvZipArchive*>(Archive());
}

TSvZipItem* TSvCustomZipBrowser::GetItem(int index) const {
  TSvZipArchive* zip = ZipArchive();
  if (!zip) throw ESvNoArchive();
  return zip->GetItem(index);
}

std::string TSvCustomZipBrowser::ZipfileComment() const {
  const TSvZipArchive* zip = ZipArchive();
  return zip ? zip->ZipfileComment() : std::string();
}

void TSvCustomZipBrowser::SetZipfileComment(const std::string&) {
  // A browser does not change archives.
}

void TSvCustomZipBrowser::SetPassword(const std::string& value) {
  SetPasswordSecret(TSvSecret::CopyOf(value));
}

void TSvCustomZipBrowser::SetPasswordSecret(const TSvSecret& value) {
  FPassword = value;
  if (TSvZipArchive* zip = ZipArchive()) zip->SetPasswordSecret(value);
}

void TSvCustomZipBrowser::SetOnRequestLastDisk(const TSvRequestDiskEvent& handler) {
  FOnRequestLastDisk = handler;
  if (TSvZipArchive* zip = ZipArchive()) zip->OnRequestLastDisk = handler;
}

void TSvCustomZipBrowser::SetOnRequestNthDisk(const TSvRequestNthDiskEvent& handler) {
  FOnRequestNthDisk = handler;
  if (TSvZipArchive* zip = ZipArchive()) zip->OnRequestNthDisk = handler;
}

void TSvCustomZipBrowser::SetOnRequestBlankDisk(const TSvRequestDiskEvent& handler) {
  FOnRequestBlankDisk = handler;
  if (TSvZipArchive* zip = ZipArchive()) zip->OnRequestBlankDisk = handler;
}

void TSvCustomZipBrowser::ConfigureArchive() {
  TSvBaseBrowser::ConfigureArchive();
  if (TSvZipArchive* zip = ZipArchive()) {
    zip->SetPasswordSecret(FPassword);
    zip->OnRequestLastDisk = FOnRequestLastDisk;
    zip->OnRequestNthDisk = FOnRequestNthDisk;
  }
}
