// The archive's extraction and test entry points: choosing items, forming safe output paths
// and handing each item to the derived class, which does the decoding.
#include "archive/SvArcTyp.h"
#include "archive/SvExcept.h"

namespace {

// The stored name as a relative path that stays inside the output folder: "/" becomes "\",
// a drive or root is dropped, and "." and ".." components are left out, so a crafted name
// such as "..\..\x" or "\etc\x" cannot write outside the folder it is extracted to.
std::u16string ContainedPath(const std::u16string& storedName) {
  const std::u16string path = StripDrive(ToBackslashes(storedName));
  std::u16string result;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(u'\\', start);
    if (end == std::u16string::npos) end = path.size();
    const std::u16string part = path.substr(start, end - start);
    if (!part.empty() && part != u"." && part != u"..") {
      if (!result.empty()) result += u'\\';
      result += part;
    }
    start = end + 1;
  }
  return result;
}

}  // namespace

bool TSvArchive::PrepareExtractPath(const TSvArchiveItem& item, const std::u16string& newName,
                                    std::u16string& path) {
  std::u16string name;
  if (!newName.empty()) {
    name = ToBackslashes(newName);  // the caller's own target, taken as given
  } else {
    name = ContainedPath(item.FileName());
    if (!FExtractOptions.Contains(eoRestorePath) && !item.IsDirectory()) name = NamePart(name);
    if (name.empty()) throw ESvException("Stored name has no extractable path");
  }
  path = ExpandFileName(name, FBaseDirectory);
  if (item.IsDirectory() && !FExtractOptions.Contains(eoRestorePath)) return false;

  const std::u16string folder = item.IsDirectory() ? path : FolderPart(path);
  if (!folder.empty() && !DirectoryExists(folder)) {
    if (!FExtractOptions.Contains(eoCreateDirs)) throw ESvNoSuchDirectory();
    CreateDirectoryPath(folder);
  }
  if (!item.IsDirectory() && FileExists(path)) {
    bool confirm = true;
    DoConfirmOverwrite(path, confirm);
    if (!confirm) return false;
  }
  return true;
}

void TSvArchive::ExtractOne(int index, const std::u16string& newName) {
  TSvArchiveItem* item = FItemList->Get(index);
  bool confirm = true;
  DoConfirmProcessItem(item, ptExtract, confirm);
  if (!confirm) return;
  std::u16string path;
  if (!PrepareExtractPath(*item, newName, path)) return;
  // A folder item is complete once its folder exists.
  if (!item->IsDirectory()) ExtractItemToFile(index, path);
}

void TSvArchive::Extract(TSvArchiveItem* item, const std::u16string& newName) {
  EnsureValid();
  const int index = FindItem(item);
  if (index < 0) throw ESvFileNotFound();
  ExtractOne(index, newName);
}

void TSvArchive::ExtractAt(int index, const std::u16string& newName) {
  EnsureValid();
  ExtractOne(index, newName);
}

void TSvArchive::ExtractToStream(const std::u16string& fileName, TStream* stream) {
  EnsureValid();
  const int index = FindFile(fileName);
  if (index < 0) throw ESvFileNotFound();
  TSvArchiveItem* item = FItemList->Get(index);
  bool confirm = true;
  DoConfirmProcessItem(item, ptExtract, confirm);
  if (confirm) ExtractItemToStream(index, stream);
}

void TSvArchive::ExtractFiles(const std::u16string& fileMask) { ExtractFilesEx(fileMask, u""); }

void TSvArchive::ExtractFilesEx(const std::u16string& fileMask,
                                const std::u16string& exclusionMask) {
  EnsureValid();
  RunOnEach(MaskPick(fileMask, exclusionMask), [this](int index) { ExtractOne(index, u""); });
}

void TSvArchive::ExtractTaggedItems() {
  EnsureValid();
  RunOnEach([](const TSvArchiveItem& item) { return item.Tagged(); },
            [this](int index) { ExtractOne(index, u""); });
}

void TSvArchive::TestTaggedItems() {
  EnsureValid();
  RunOnEach([](const TSvArchiveItem& item) { return item.Tagged(); },
            [this](int index) { TestItem(index); });
}

void TSvArchive::RunOnEach(const std::function<bool(const TSvArchiveItem&)>& pick,
                           const std::function<void(int)>& op) {
  // One item's failure is reported and the others go on; a user's abort ends the run.
  for (int i = 0; i < Count(); ++i) {
    TSvArchiveItem* item = FItemList->Get(i);
    if (!pick(*item)) continue;
    try {
      op(i);
    } catch (const ESvUserAbort&) {
      throw;
    } catch (const ESvAbortProgress&) {
      throw;
    } catch (const std::exception& e) {
      TSvErrorClass errorClass = ecOther;
      int32_t errorCode = 0;
      ClassifyError(e, errorClass, errorCode);
      DoProcessItemFailure(item, ptExtract, errorClass, errorCode);
    }
  }
}
