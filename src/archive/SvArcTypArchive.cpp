// The archive base: construction, adding by mask, pending changes, saving and loading, and
// the firing methods of its events.
#include <algorithm>
#include <cerrno>
#include <unordered_set>

#include "archive/SvArcTyp.h"
#include "archive/SvExcept.h"
#include "platform/CodePages.h"
#include "platform/Delivery.h"
#include "platform/Exceptions.h"
#include "platform/FileState.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"

namespace {

// Every attribute bit except the directory bit: what ResolveDiskFileName searches for.
constexpr uint32_t kAnyFileAttr = 495;
constexpr const char* kAbortMessage = "Process aborted by user";

bool HasWildcards(const std::u16string& mask) {
  return mask.find_first_of(u"*?") != std::u16string::npos;
}

// A full path on this host: with a drive or UNC root, or rooted at "\".
bool IsAbsolute(const std::u16string& path) {
  return PathKind(path) == pkAbsolute || (!path.empty() && (path[0] == u'\\' || path[0] == u'/'));
}

uint8_t ClampPercent(int32_t percent) {
  return static_cast<uint8_t>(std::clamp<int32_t>(percent, 0, 100));
}

}  // namespace

// ---- Construction ----------------------------------------------------------------------------

TSvArchive::TSvArchive(const std::u16string& fileName, uint16_t mode)
    : FOwnedStream(mode == fmCreate ? nullptr : std::make_unique<TFileStream>(fileName, mode)) {
  FStream = FOwnedStream.get();
  FOwnsStream = true;
  Initialise();
  FArchiveName = fileName;
  FMode = mode;
}

TSvArchive::TSvArchive(TStream* stream, const std::u16string& archiveName) {
  Initialise();
  FArchiveName = archiveName;
  FStream = stream;
}

// Members go in reverse order of declaration: the item list with its items, then the
// archive's own stream, then the log.
TSvArchive::~TSvArchive() = default;

// A folder path without its closing separator (a drive's root keeps it).
static std::u16string WithoutTrailingSeparator(std::u16string v) {
  if (v.size() > 1 && v.back() == u'\\' && v[v.size() - 2] != u':') v.pop_back();
  return v;
}

void TSvArchive::Initialise() {
  FIsDirty = false;
  FAutoSave = false;
  FItemList = std::make_unique<TSvArchiveList>(true);
  FStoreOptions = {};
  FExtractOptions = {};
  FStatus = asIdle;
  OnProgress = [this](uint8_t progress, bool& abort) { DoProgress(progress, abort); };
  // The program's folder is only a default: a process that may not search it (its rights
  // changed after it started) still gets an archive, whose base folder the caller sets.
  FBaseDirectory = WithoutTrailingSeparator(ExecutableDirectory());
}

void TSvArchive::SetBaseDirectory(const std::u16string& value) {
  const std::u16string v = WithoutTrailingSeparator(value);
  if (!v.empty() && !DirectoryExists(v)) throw ESvNoSuchDirectory();
  FBaseDirectory = v;
}

void TSvArchive::EnsureValid() const {
  if (FStatus == asInvalid) throw ESvNoArchive();
}

std::u16string TSvArchive::ExpandDiskName(const std::u16string& fileSpec) const {
  return ExpandFileName(fileSpec, FBaseDirectory);
}

void TSvArchive::ReopenStream(uint16_t mode) {
  SvAssert(FOwnsStream, "TSvArchive::ReopenStream: the archive does not own its stream");
  FStream = nullptr;
  FOwnedStream.reset();
  FOwnedStream = std::make_unique<TFileStream>(FArchiveName, mode);
  FStream = FOwnedStream.get();
}

void TSvArchive::AdoptStream(std::unique_ptr<TStream> stream) {
  FOwnedStream = std::move(stream);
  FStream = FOwnedStream.get();
  FOwnsStream = true;
}

void TSvArchive::DeliverFile(TDeliveryFile& file) const {
  if (FExpectedTarget)
    file.Deliver(*FExpectedTarget);
  else
    file.Deliver(FReplaceExisting || FStream != nullptr);
}

// ---- Adding ----------------------------------------------------------------------------------

void TSvArchive::AddFiles(const std::u16string& fileMask, uint32_t searchAttr) {
  AddFilesEx(fileMask, u"", searchAttr);
}

void TSvArchive::AddFilesEx(const std::u16string& fileMask, const std::u16string& exclusionMask,
                            uint32_t searchAttr) {
  AddFound(fileMask, exclusionMask, searchAttr, false);
}

void TSvArchive::AddListedPath(const std::u16string& path, uint32_t searchAttr) {
  AddFound(path, u"", searchAttr, true);
}

void TSvArchive::AddFound(const std::u16string& fileMask, const std::u16string& exclusionMask,
                          uint32_t searchAttr, bool listed) {
  if (!SupportsEmptyFolders()) searchAttr &= ~faDirectory;
  EnsureValid();
  const TCodePageScope codePages;  // one reading of the locale for all the names found
  // A listed path is wild only in its folder form; a file's name is never a wildcard.
  const bool wild = listed ? NamePart(ToBackslashes(fileMask)) == u"*.*" : HasWildcards(fileMask);
  const bool relative = PathKind(fileMask) != pkAbsolute;
  const std::u16string mask = ToBackslashes(fileMask);
  const std::u16string excl = ToBackslashes(exclusionMask);
  const bool recurse = FStoreOptions.Contains(soRecurse);

  // Relative masks are searched inside the base directory; one that has gone away is the
  // same failure as being unable to enter it.
  if (relative && !FBaseDirectory.empty() && !DirectoryExists(FBaseDirectory)) {
    const TPathProbe probe = ProbePath(FBaseDirectory);
    throw EInOutError(probe.Error != 0 ? probe.Error : ENOTDIR,
                      "Cannot search the folder \"" + ShownFileName(FBaseDirectory) + "\"");
  }

  std::vector<std::u16string> excluded;
  std::vector<std::string> excludedUnaddressable;
  if (!excl.empty()) {
    FindFilesByMaskList(excl, searchAttr, excluded, recurse, FBaseDirectory,
                        &excludedUnaddressable);
  }
  std::vector<std::u16string> found;
  std::vector<std::string> unaddressable;
  if (listed) {
    FindListedFiles(mask, searchAttr, found, FBaseDirectory, &unaddressable);
  } else {
    FindFilesByMaskList(mask, searchAttr, found, recurse, FBaseDirectory, &unaddressable);
  }

  // Exclusions compare without regard to case, as a string list does.
  std::unordered_set<std::u16string> excludedKeys;
  for (const std::u16string& name : excluded) excludedKeys.insert(UpperCaseFull(name));

  // The archive file itself is never added by a wild mask. Besides the name formed from the
  // base directory, a match that resolves to the archive's own full path is caught too, so a
  // wild mask reaching the archive through an absolute or "..\" path does not add it; and when
  // the archive's file exists, every match is compared with it by identity, which no spelling
  // of the path (links, "..", another case on a folding file system) escapes.
  const std::u16string basePrefix = AddBackslash(FBaseDirectory);
  const std::u16string archiveNamePart = NamePart(FArchiveName);
  std::u16string archiveFullName;
  if (wild && !FArchiveName.empty()) archiveFullName = ExpandFileName(FArchiveName);
  TFileState archiveFile;
  const bool archiveExists = wild && !FArchiveName.empty() && FileStateOf(FArchiveName, archiveFile);
  // Whether a match of the archive's identity is the archive's own entry (its name in its
  // folder, however the path there is spelt) or another name of its file: a hard link to it,
  // or a link. After the save the own entry is the new archive; another name is a file of the
  // folder that the archive does not hold (a hard link keeps the old archive), and is reported.
  auto isArchiveEntry = [&](const std::u16string& full) {
    TFileState folder, archiveFolder;
    if (!FileStateOf(WithoutTrailingSeparator(FolderPart(full)), folder) ||
        !FileStateOf(WithoutTrailingSeparator(FolderPart(archiveFullName)), archiveFolder) ||
        folder.Identity != archiveFolder.Identity)
      return false;
    // The archive's name as its folder spells it (on Windows the user may type another case).
    const std::vector<TSearchRec> own = FindEntries(FArchiveName, faHidden | faSysFile);
    return NamePart(full) == (own.empty() ? archiveNamePart : own.front().Name);
  };
  auto reportAnotherName = [&](const std::u16string& full) {
    TSvArchiveItem shown;
    shown.SetDiskFileName(full);
    DoProcessItemFailure(&shown, ptAdd, ecArchiveError, kSvArchiveItselfCode);
  };
  auto isArchiveItself = [&](const std::u16string& name) {
    if (archiveExists) {
      TFileState candidate;
      const std::u16string full = ExpandFileName(name, FBaseDirectory);
      if (FileStateOf(full, candidate) && candidate.Identity == archiveFile.Identity) {
        if (!isArchiveEntry(full)) reportAnotherName(full);
        return true;
      }
    }
    if (!wild) return name == FArchiveName;
    if (basePrefix + name == FArchiveName) return true;
    return !archiveFullName.empty() && NamePart(name) == archiveNamePart &&
           ExpandFileName(name, FBaseDirectory) == archiveFullName;
  };

  for (const std::u16string& name : found) {
    if (!excludedKeys.empty() && excludedKeys.count(UpperCaseFull(name)) != 0) continue;
    if (isArchiveItself(name)) continue;
    Add(CreateItem(name));
  }

  // A name the engine cannot address is reported, never stored in a mangled form; the rest of
  // the mask is added all the same.
  for (const std::string& hostPath : unaddressable) {
    if (std::find(excludedUnaddressable.begin(), excludedUnaddressable.end(), hostPath) !=
        excludedUnaddressable.end()) {
      continue;
    }
    TSvArchiveItem shown;
    shown.SetDiskFileName(Utf8ToU16(hostPath));
    DoProcessItemFailure(&shown, ptAdd, ecArchiveError, ESvUnaddressableName::kCode);
  }
}

void TSvArchive::Add(std::unique_ptr<TSvArchiveItem> item) {
  SvAssert(item != nullptr, "TSvArchive::Add: null item");
  EnsureValid();
  if (FItemList->IsActiveDupe(item->FileName())) {
    if (FStoreOptions.Contains(soFreshen)) {
      Freshen(item.get());
    } else if (FStoreOptions.Contains(soReplace)) {
      Replace(item.get());
    } else {
      DoProcessItemFailure(item.get(), ptAdd, ecArchiveError, kSvDuplicateNameCode);
    }
    return;
  }
  bool confirm = true;
  DoConfirmProcessItem(item.get(), ptAdd, confirm);
  if (!confirm) return;
  item->SetAction(aaAdd);
  FItemList->Add(std::move(item));
  FIsDirty = true;
  if (FAutoSave) Save();
}

void TSvArchive::AddFromStream(const std::u16string& newName, TStream* stream) {
  std::unique_ptr<TSvArchiveItem> item = CreateItem(newName);
  EnsureValid();
  TSvArchiveItem* target = item.get();
  TSvProcessType processType = ptAdd;
  // The duplicate test looks at the stored name the new item received, which is what the list
  // holds (newName itself may still carry backslashes or a drive).
  if (FItemList->IsActiveDupe(item->FileName())) {
    if (FStoreOptions.Contains(soFreshen) || FStoreOptions.Contains(soReplace)) {
      target = FItemList->Get(FItemList->Find(item->FileName()));
      item.reset();
      processType = ptReplace;
    } else {
      DoProcessItemFailure(item.get(), ptAdd, ecArchiveError, kSvDuplicateNameCode);
      return;
    }
  }
  bool confirm = true;
  DoConfirmProcessItem(target, processType, confirm);
  if (!confirm) return;

  struct TInStreamScope {
    TStream*& slot;
    ~TInStreamScope() { slot = nullptr; }
  } scope{FInStream};
  FInStream = stream;
  target->SetAction(aaStreamAdd);
  if (processType == ptAdd) FItemList->Add(std::move(item));
  FIsDirty = true;
  Save();
}

std::u16string TSvArchive::MakeStoredName(const std::u16string& fileSpec) {
  std::u16string s = fileSpec;
  if (FDOSMode) {
    const bool hasDrive = s.size() > 1 && s[1] == u':';
    const bool rooted = !s.empty() && s[0] == u'\\';
    if (!FBaseDirectory.empty() && !hasDrive && !rooted) s = AddBackslash(FBaseDirectory) + s;
    s = ShortPathOf(s);
  }
  if (FStoreOptions.Contains(soStripDrive)) s = StripDrive(s);
  if (!s.empty() && s[0] == u'\\') s.erase(0, 1);
  if (FStoreOptions.Contains(soStripPath)) {
    std::u16string drive, dir, name;
    SplitPath(s, drive, dir, name);
    s = name;
  }
  if (FStoreOptions.Contains(soRemoveDots)) s = StripDots(s);
  return s;
}

// ---- Pending changes -------------------------------------------------------------------------

bool TSvArchive::SaveIfPending(TSvArchiveItem* item, int index) {
  if (item->Action() == aaNone) return true;
  const uint64_t savesBefore = FSaveCount;
  Save();
  return FSaveCount == savesBefore || Relocate(item, index) >= 0;
}

int TSvArchive::Relocate(const TSvArchiveItem* item, int oldIndex) const {
  // A save only removes entries, so an item can only have moved towards the front. The item
  // may be gone (a save frees the items it deletes): it is compared, never dereferenced.
  for (int i = std::min(oldIndex, Count() - 1); i >= 0; --i) {
    if (FItemList->Get(i) == item) return i;
  }
  return -1;
}

void TSvArchive::MarkChanged(TSvArchiveItem* item, TSvArchiveAction action) {
  item->SetAction(action);
  FIsDirty = true;
  if (FAutoSave) Save();
}

std::function<bool(const TSvArchiveItem&)> TSvArchive::MaskPick(
    const std::u16string& fileMask, const std::u16string& exclusionMask) {
  return [fileMask, exclusionMask](const TSvArchiveItem& item) {
    return item.MatchesStoredNameEx(fileMask) && !item.MatchesStoredNameEx(exclusionMask);
  };
}

void TSvArchive::ForEachFromLast(const std::function<bool(const TSvArchiveItem&)>& pick,
                                 const std::function<void(int)>& op) {
  // The items are chosen first; an operation may save, which removes entries and shifts the
  // later choices, so each one is followed to its current index (or skipped when it is gone).
  std::vector<std::pair<const TSvArchiveItem*, int>> chosen;
  for (int i = Count() - 1; i >= 0; --i) {
    const TSvArchiveItem* item = FItemList->Get(i);
    if (pick(*item)) chosen.emplace_back(item, i);
  }
  const uint64_t savesBefore = FSaveCount;
  for (const auto& [item, index] : chosen) {
    const int current = FSaveCount == savesBefore ? index : Relocate(item, index);
    if (current >= 0) op(current);
  }
}

void TSvArchive::Delete(TSvArchiveItem* item) {
  EnsureValid();
  const int index = FItemList->Find(item->FileName());
  if (index >= 0) DeleteAt(index);
}

void TSvArchive::DeleteAt(int index) {
  EnsureValid();
  TSvArchiveItem* item = FItemList->Get(index);
  if (!SaveIfPending(item, index)) return;  // the save deleted it
  bool confirm = true;
  DoConfirmProcessItem(item, ptDelete, confirm);
  if (confirm) MarkChanged(item, aaDelete);
}

void TSvArchive::DeleteFiles(const std::u16string& fileMask) { DeleteFilesEx(fileMask, u""); }

void TSvArchive::DeleteFilesEx(const std::u16string& fileMask,
                               const std::u16string& exclusionMask) {
  ForEachFromLast(MaskPick(fileMask, exclusionMask), [this](int index) { DeleteAt(index); });
}

void TSvArchive::DeleteTaggedItems() {
  ForEachFromLast([](const TSvArchiveItem& item) { return item.Tagged(); },
                  [this](int index) { DeleteAt(index); });
}

int TSvArchive::TakeOverDiskName(const TSvArchiveItem* item) {
  EnsureValid();
  const int index = FItemList->Find(item->FileName());
  if (index >= 0 && IsAbsolute(item->DiskFileName())) {
    FItemList->Get(index)->SetDiskFileName(item->DiskFileName());
  }
  return index;
}

void TSvArchive::Freshen(TSvArchiveItem* item) {
  const int index = TakeOverDiskName(item);
  if (index >= 0) FreshenItemAt(index);
}

void TSvArchive::Replace(TSvArchiveItem* item) {
  const int index = TakeOverDiskName(item);
  if (index >= 0) ReplaceItemAt(index);
}

void TSvArchive::FreshenItemAt(int index) {
  EnsureValid();
  TSvArchiveItem* item = FItemList->Get(index);
  if (!SaveIfPending(item, index)) return;
  ResolveDiskFileName(*item);
  bool changed = false;
  try {
    changed = DiskFileChanged(*item);
  } catch (const std::exception& e) {
    TSvErrorClass errorClass = ecOther;
    int32_t errorCode = 0;
    ClassifyError(e, errorClass, errorCode);
    DoProcessItemFailure(item, ptFreshen, errorClass, errorCode);
  }
  if (!changed) return;
  bool confirm = true;
  DoConfirmProcessItem(item, ptFreshen, confirm);
  if (confirm) MarkChanged(item, aaFreshen);
}

void TSvArchive::ReplaceItemAt(int index) {
  EnsureValid();
  TSvArchiveItem* item = FItemList->Get(index);
  if (!SaveIfPending(item, index)) return;
  ResolveDiskFileName(*item);
  bool confirm = true;
  DoConfirmProcessItem(item, ptReplace, confirm);
  if (confirm) MarkChanged(item, aaReplace);
}

void TSvArchive::FreshenFiles(const std::u16string& fileMask) { FreshenFilesEx(fileMask, u""); }

void TSvArchive::FreshenFilesEx(const std::u16string& fileMask,
                                const std::u16string& exclusionMask) {
  ForEachFromLast(MaskPick(fileMask, exclusionMask), [this](int index) { FreshenItemAt(index); });
}

void TSvArchive::FreshenTaggedItems() {
  ForEachFromLast([](const TSvArchiveItem& item) { return item.Tagged(); },
                  [this](int index) { FreshenItemAt(index); });
}

bool TSvArchive::DiskFileChanged(const TSvArchiveItem& item) const {
  if (item.DiskFileName().empty()) throw ESvFileNotFound();
  const std::u16string path = ExpandDiskName(item.DiskFileName());
  TFileStream file(path, fmOpenRead | fmShareDenyWrite);
  const int64_t size = file.Size();
  TSvFileInfo info;
  if (!ReadFileInfo(path, info)) return true;
  const uint32_t dos = DateTimeToDosDateTime(info.Time);
  const bool same = static_cast<uint16_t>(dos >> 16) == item.LastModFileDate() &&
                    static_cast<uint16_t>(dos & 0xFFFF) == item.LastModFileTime() &&
                    size == item.UncompressedSize();
  return !same;
}

void TSvArchive::ResolveDiskFileName(TSvArchiveItem& item) const {
  if (FStoreOptions.Contains(soRecurse) && PathKind(item.DiskFileName()) == pkBareName) {
    std::vector<std::u16string> matches;
    FindFilesByMask(item.FileName(), kAnyFileAttr, matches, true, FBaseDirectory);
    item.SetDiskFileName(matches.empty()
                             ? std::u16string()
                             : ToBackslashes(AddBackslash(FBaseDirectory) + matches.front()));
  } else if (!FBaseDirectory.empty()) {
    item.SetDiskFileName(ToBackslashes(AddBackslash(FBaseDirectory) + item.FileName()));
  } else if (IsAbsolute(item.DiskFileName())) {
    item.SetDiskFileName(ToBackslashes(item.DiskFileName()));
  } else {
    item.SetDiskFileName(ToBackslashes(item.FileName()));
  }
}

void TSvArchive::Move(TSvArchiveItem* item, const std::u16string& newStoredPath) {
  EnsureValid();
  const int index = FItemList->IndexOf(item);
  SvAssert(index >= 0, "TSvArchive::Move: the item is not in this archive");
  const std::u16string newName = MakeStoredName(newStoredPath);
  if (FItemList->IsActiveDupe(newName, item)) {
    DoProcessItemFailure(item, ptMove, ecArchiveError, kSvDuplicateNameCode);
    return;
  }
  if (!SaveIfPending(item, index)) return;
  bool confirm = true;
  DoConfirmProcessItem(item, ptMove, confirm);
  if (!confirm) return;
  const std::u16string oldName = item->FileName();
  item->SetFileName(newName);
  item->SetAction(aaMove);
  FItemList->RehashItem(item, oldName);
  FIsDirty = true;
  if (FAutoSave) Save();
}

// ---- Tagging and finding ---------------------------------------------------------------------

void TSvArchive::TagItems(const std::u16string& fileMask) {
  for (int i = 0; i < Count(); ++i) {
    TSvArchiveItem* item = FItemList->Get(i);
    if (item->MatchesStoredNameEx(fileMask)) item->SetTagged(true);
  }
}

void TSvArchive::UnTagItems(const std::u16string& fileMask) {
  for (int i = 0; i < Count(); ++i) {
    TSvArchiveItem* item = FItemList->Get(i);
    if (item->MatchesStoredNameEx(fileMask)) item->SetTagged(false);
  }
}

void TSvArchive::ClearTags() {
  for (int i = 0; i < Count(); ++i) FItemList->Get(i)->SetTagged(false);
}

int TSvArchive::FindFile(const std::u16string& fileName) const { return FItemList->Find(fileName); }

int TSvArchive::FindItem(const TSvArchiveItem* item) const {
  return FItemList->Find(item->FileName());
}

// ---- Saving and loading ----------------------------------------------------------------------

void TSvArchive::Save() {
  if (FStatus == asInvalid) return;
  // An archive without items is written even when nothing changed.
  if (!FIsDirty && Count() > 0) return;
  bool confirm = true;
  DoConfirmSave(confirm);
  if (!confirm) return;
  ++FSaveCount;
  const TCodePageScope codePages;
  WriteArchive();
  FIsDirty = false;
  DoSave();
}

void TSvArchive::Load() {
  const TCodePageScope codePages;  // one reading of the locale for all the stored names
  try {
    ReadArchive();
  } catch (...) {
    DoLoad();
    throw;
  }
  FStatus = asIdle;
  DoLoad();
}

// ---- Progress --------------------------------------------------------------------------------

void TSvArchive::DoDeflateProgress(int32_t percentDone) { ForwardCodecProgress(percentDone); }

void TSvArchive::DoInflateProgress(int32_t percentDone) { ForwardCodecProgress(percentDone); }

void TSvArchive::ForwardCodecProgress(int32_t percentDone) {
  bool abort = false;
  if (OnProgress) OnProgress(ClampPercent(percentDone), abort);
  if (abort) RaiseCodecAbort();
}

uint8_t TSvArchive::CodecPercent(int32_t percentDone) { return ClampPercent(percentDone); }

void TSvArchive::RaiseCodecAbort() { throw ESvAbortProgress(kAbortMessage); }

void TSvArchive::DoSpanningMediaRequest(TObject*, int32_t, std::u16string&, bool&) {
  throw ESvSpanningNotSupported();
}

// ---- Firing methods --------------------------------------------------------------------------

void TSvArchive::DoProcessItemFailure(TSvArchiveItem* item, TSvProcessType processType,
                                      TSvErrorClass errorClass, int32_t errorCode) {
  if (OnProcessItemFailure) OnProcessItemFailure(this, item, processType, errorClass, errorCode);
}

void TSvArchive::DoArchiveSaveProgress(uint8_t progress, bool& abort) {
  abort = false;
  if (OnArchiveSaveProgress) OnArchiveSaveProgress(this, progress, abort);
}

void TSvArchive::DoArchiveProgress(uint8_t progress, bool& abort) {
  abort = false;
  if (OnArchiveProgress) OnArchiveProgress(this, progress, abort);
}

void TSvArchive::DoArchiveItemProgress(TSvArchiveItem* item, uint8_t progress, bool& abort) {
  abort = false;
  if (OnArchiveItemProgress) OnArchiveItemProgress(this, item, progress, abort);
}

void TSvArchive::DoConfirmOverwrite(std::u16string& name, bool& confirm) {
  confirm = true;
  if (OnConfirmOverwrite) OnConfirmOverwrite(name, confirm);
}

void TSvArchive::DoConfirmSave(bool& confirm) {
  confirm = true;
  if (OnConfirmSave) OnConfirmSave(this, confirm);
}

void TSvArchive::DoLoad() {
  if (OnLoad) OnLoad(this);
}

void TSvArchive::DoProgress(uint8_t progress, bool& abort) {
  abort = false;
  DoArchiveItemProgress(FCurrentItem, progress, abort);
}

void TSvArchive::DoSave() {
  if (OnSave) OnSave(this);
}
