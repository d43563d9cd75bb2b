// TSvCustomZipBrowser: the component that opens an existing archive read-only by file name,
// with the ZIP settings (password, spanned-disk requests) it hands to a ZIP archive. Opening a
// name that does not exist leaves it without archive; a browser never creates a file.
#pragma once

#include "platform/Secret.h"

#include <cstdint>
#include <string>

#include "components/SvBrowse.h"
#include "zip/SvZipArc.h"
#include "zip/SvZipItem.h"

class TSvCustomZipBrowser : public TSvBaseBrowser {
 public:
  TSvCustomZipBrowser();
  ~TSvCustomZipBrowser() override;

  // Ends the current attachment (saving it, failures ignored); then, for an existing file,
  // attaches an archive of its type opened read-only and loads it. ESvUnhandledType for a type
  // that cannot be opened; failures of opening and loading pass through (a failed load leaves
  // the new archive attached).
  void SetFileName(const std::u16string& value) override;

  // The attached ZIP archive, or null.
  TSvZipArchive* ZipArchive() const;
  // The attached archive's item as a ZIP item; ESvNoArchive without a ZIP archive.
  virtual TSvZipItem* GetItem(int index) const;
  TSvZipItem* Items(int index) const { return GetItem(index); }

  // The ZIP archive's comment, empty without one. Writing it does nothing on a browser.
  std::string ZipfileComment() const;
  virtual void SetZipfileComment(const std::string& value);

  // The ZIP password in the ANSI code page; given to an attached ZIP archive at once.
  const std::string& Password() const { return FPassword.Bytes(); }
  void SetPassword(const std::string& value);

  // Requests for the media of a spanned set; given to an attached ZIP archive at once.
  const TSvRequestDiskEvent& OnRequestLastDisk() const { return FOnRequestLastDisk; }
  void SetOnRequestLastDisk(const TSvRequestDiskEvent& handler);
  const TSvRequestNthDiskEvent& OnRequestNthDisk() const { return FOnRequestNthDisk; }
  void SetOnRequestNthDisk(const TSvRequestNthDiskEvent& handler);
  const TSvRequestDiskEvent& OnRequestBlankDisk() const { return FOnRequestBlankDisk; }
  void SetOnRequestBlankDisk(const TSvRequestDiskEvent& handler);

  // Whether compressed TAR archives are opened as TAR. This program has no GZip or BZip2
  // archive class, so no attached archive carries the setting: reading gives false.
  bool TarAutoHandle() const { return false; }
  void SetTarAutoHandle(bool value) { FTarAutoHandle = value; }

 protected:
  // Level 2: the password and the requests for the last disk and disk N.
  void ConfigureArchive() override;
  void SetPasswordSecret(const TSvSecret& value);
  const TSvSecret& PasswordSecret() const { return FPassword; }

  // The attached archive is ZIP (atZip, atSpannedZip, atSelfExtZip) or not handled here.
  static bool IsZipType(TSvArchiveType type) { return type >= atZip && type <= atSelfExtZip; }
  // The stored TarAutoHandle, for the compressed TAR classes should they ever exist.
  bool TarAutoHandleSetting() const { return FTarAutoHandle; }

 private:
  // Shared with the attached archive (one copy of the password).
  TSvSecret FPassword;
  TSvRequestDiskEvent FOnRequestLastDisk;
  TSvRequestNthDiskEvent FOnRequestNthDisk;
  TSvRequestDiskEvent FOnRequestBlankDisk;
  bool FTarAutoHandle = false;
};
