// The ZIP archive: construction defaults, items and stored names, helper dispatch. Writing and
// reading the archive file live in SvZipArcWrite.cpp and SvZipArcRead.cpp.
#include "zip/SvZipArc.h"

#include "archive/SvExcept.h"
#include "archive/SvUtils.h"

// Both constructors finish in InitZipDefaults, so an archive on its own file and one on a caller's
// stream start with the same settings. New items get their stored name from MakeStoredName, which
// reads the store options prepared there. Extraction and testing go to helpers that must be
// assigned beforehand, while disk requests go to events that may stay unset.
TSvZipArchive::TSvZipArchive(const std::u16string& fileName, uint16_t mode)
    : TSvArchive(fileName, mode) {
  InitZipDefaults();
}

TSvZipArchive::TSvZipArchive(TStream* stream, const std::u16string& archiveName)
    : TSvArchive(stream, archiveName) {
  InitZipDefaults();
}

TSvZipArchive::~TSvZipArchive() = default;

void TSvZipArchive::InitZipDefaults() {
  FCompressionMethodToUse = smBestMethod;
  // ZipfileComment, SetZipfileComment and Info dereference FInfo without a check, so it has to
  // exist before any of them is called.
  FInfo = std::make_unique<TSvZipDirectoryFileFooter>();
  TSvStoreOptions options = StoreOptions();
  options.Include(soStripDrive);
  SetStoreOptions(options);
  FDeflationOption = doNormal;
  FPasswordRetries = kDefaultPasswordRetries;
  SetTempDirectory(u"");
  SetSpanningThreshold(0);
}

TSvZipItem* TSvZipArchive::GetItem(int index) const {
  // Only ZIP items enter a ZIP archive's list (CreateItem and ReadArchive make them).
  return static_cast<TSvZipItem*>(ItemList().Get(index));
}

void TSvZipArchive::PutItem(int index, std::unique_ptr<TSvZipItem> item) {
  ItemList().Put(index, std::unique_ptr<TSvArchiveItem>(std::move(item)));
}

void TSvZipArchive::SetZipfileComment(const std::string& value) {
  FInfo->FZipfileComment = value;
  SetIsDirty(true);
}

// ---- Items ------------------------------------------------------------------------------------

std::unique_ptr<TSvArchiveItem> TSvZipArchive::CreateItem(const std::u16string& fileName) {
  auto item = std::make_unique<TSvZipItem>();
  item->SetCompressionMethod(8);
  item->SetGeneralPurposeBitFlag(0);
  item->SetCompressedSize(0);
  item->SetCRC32(0);
  // The stored name below is made from the path as passed in, not from this expanded one, so a
  // relative path is not turned into a full one in the archive.
  item->SetDiskFileName(ExpandDiskName(fileName));
  item->SetFileName(MakeStoredName(fileName));
  item->SetRelativeOffset(0);
  return item;
}

// With soStripPath and DOSMode off, "C:\docs\a.txt" ends as "docs/a.txt".
std::u16string TSvZipArchive::MakeStoredName(const std::u16string& fileName) {
  std::u16string s = fileName;
  if (DOSMode()) {
    const bool hasDrive = s.size() > 1 && s[1] == u':';
    const bool rooted = !s.empty() && s[0] == u'\\';
    // A relative name is joined to the base folder before ShortPathOf sees it; names with a drive
    // or a leading backslash already say where they start.
    if (!BaseDirectory().empty() && !hasDrive && !rooted) s = AddBackslash(BaseDirectory()) + s;
    s = ShortPathOf(s);
  }
  TSvStoreOptions options = StoreOptions();
  options.Include(soStripDrive);
  SetStoreOptions(options);
  s = StripDrive(s);
  // The size test keeps a lone "\", so this step never empties the name.
  if (s.size() > 1 && s[0] == u'\\') s.erase(0, 1);
  if (options.Contains(soStripPath)) {
    std::u16string drive, dir, name;
    SplitPath(s, drive, dir, name);
    s = name;
  }
  if (options.Contains(soRemoveDots)) s = StripDots(s);
  // Slashes are converted last because the test for a leading separator above looks for a
  // backslash.
  return ToForwardSlashes(s);
}

// ---- Helper dispatch --------------------------------------------------------------------------

void TSvZipArchive::ExtractItemToFile(int index, const std::u16string& fileName) {
  // Calling an empty std::function would throw std::bad_function_call; the check turns that into
  // the archive's own error.
  if (!ExtractHelper) throw ESvZipNoExtraction();
  ExtractHelper(this, GetItem(index), fileName);
}

void TSvZipArchive::ExtractItemToStream(int index, TStream* stream) {
  if (!ExtractToStreamHelper) throw ESvZipNoExtraction();
  ExtractToStreamHelper(this, GetItem(index), stream);
}

void TSvZipArchive::TestItem(int index) {
  if (!TestHelper) throw ESvZipNoExtraction();
  TestHelper(this, GetItem(index));
}

void TSvZipArchive::DoRequestLastDisk(bool& abort) {
  // Cleared first, so a leftover value in the caller's variable cannot cancel: only the handler
  // can, and LocateEndRecord then throws ESvUserAbort.
  abort = false;
  if (OnRequestLastDisk) OnRequestLastDisk(this, abort);
}

void TSvZipArchive::DoRequestNthDisk(uint8_t diskNumber, bool& abort) {
  abort = false;
  if (OnRequestNthDisk) OnRequestNthDisk(this, diskNumber, abort);
}

void TSvZipArchive::DoRequestBlankDisk(bool& abort) {
  abort = false;
  if (OnRequestBlankDisk) OnRequestBlankDisk(this, abort);
}

TSvZipSaveSettings TSvZipArchive::SaveSettings() const {
  return {FCompressionMethodToUse, FDeflationOption, FThreads, FEncryption, FPassword};
}

void TSvZipArchive::SetSaveSettings(const TSvZipSaveSettings& value) {
  FCompressionMethodToUse = value.Method;
  FDeflationOption = value.Level;
  FThreads = value.Threads;
  FEncryption = value.Encryption;
  FPassword = value.Password;
}
