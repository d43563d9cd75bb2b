// Writing a ZIP archive: the whole new archive is staged in a virtual memory stream (items of
// the old archive copied unchanged, new items compressed through the insert helpers, the
// central directory and the end records), and only then is the target rewritten in place.
// Until that moment the target file is untouched, so any failure leaves its previous contents
// (and the item list describing them) as they were.
#include <algorithm>
#include <memory>
#include <vector>

#include "archive/SvExcept.h"
#include "archive/SvUtils.h"
#include "platform/Exceptions.h"
#include "zip/SvVMStrm.h"
#include "zip/SvZipArc.h"
#include "zip/SvZipFmt.h"

namespace {

constexpr int64_t kItemsPercent = 90;  // the items span 0..90 %; the rest is directory and delivery
constexpr uint8_t kComplete = 100;
// The target is reopened for writing while nobody else may write it.
constexpr uint16_t kTargetMode = fmOpenReadWrite | fmShareDenyWrite;

bool IsWritten(TSvArchiveAction action) { return action != aaFailed && action != aaDelete; }

bool IsCopied(TSvArchiveAction action) { return action == aaNone || action == aaMove; }

bool HasDescriptorFlag(const TSvZipItem& item) {
  return (item.GeneralPurposeBitFlag() & kFlagDataDescriptor) != 0;
}

// A save changes items (actions of failed items, offsets, local extra fields) and the end-record
// values before it knows whether it will succeed. When it ends in an error these are put back,
// so the list still describes the archive file that survived: a later save would otherwise copy
// old items from the offsets of an output that was thrown away.
class TSaveRollback {
 public:
  TSaveRollback(TSvArchiveList& list, TSvZipDirectoryFileFooter& info)
      : FInfo(info), FOldInfo(info) {
    FItems.reserve(static_cast<size_t>(list.Count()));
    for (int i = 0; i < list.Count(); ++i) {
      auto* item = static_cast<TSvZipItem*>(list.Get(i));
      FItems.push_back({item, item->Action(), item->RelativeOffset(), item->DiskNumberStart(),
                        item->LFHExtraField().Buffer().empty()});
    }
  }
  TSaveRollback(const TSaveRollback&) = delete;
  TSaveRollback& operator=(const TSaveRollback&) = delete;
  ~TSaveRollback() {
    if (FCommitted) return;
    for (const TSaved& s : FItems) {
      s.item->SetAction(s.action);
      if (s.offset != s.item->RelativeOffset()) s.item->SetRelativeOffset(s.offset);
      if (s.disk != s.item->DiskNumberStart()) s.item->SetDiskNumberStart(s.disk);
      if (s.lfhWasEmpty && !s.item->LFHExtraField().Buffer().empty())
        s.item->LFHExtraField().Clear();
    }
    FInfo = FOldInfo;
  }
  // The target is about to be rewritten: from here on the new values are the true ones.
  void Commit() { FCommitted = true; }

 private:
  struct TSaved {
    TSvZipItem* item;
    TSvArchiveAction action;
    int64_t offset;
    uint32_t disk;
    bool lfhWasEmpty;
  };
  std::vector<TSaved> FItems;
  TSvZipDirectoryFileFooter& FInfo;
  TSvZipDirectoryFileFooter FOldInfo;
  bool FCommitted = false;
};

}  // namespace

void TSvZipArchive::WriteArchive() {
  if (Count() == 0) return;
  if (Spanned()) {
    for (int i = 0; i < Count(); ++i)
      if (GetItem(i)->Action() != aaFailed) GetItem(i)->SetAction(aaNone);
    SetIsDirty(false);
    throw ESvZipSpanOverwrite();
  }

  // The spanning writer is not built: every archive, also one on a removable drive, is staged
  // in memory pages (spilling to a swap file in TempDirectory) and written like any other.
  std::unique_ptr<TSvVirtualMemoryStream> output = NewWorkStream(TempDirectory());
  TSaveRollback rollback(ItemList(), *FInfo);
  // FCurrentItem must not outlive the items this save may free.
  struct TCurrentItemReset {
    TSvZipArchive* archive;
    ~TCurrentItemReset() { archive->SetCurrentItem(nullptr); }
  } currentItemReset{this};

  if (FIsExecutable) {
    // The stub ends where the first local header begins. An executable whose archive held no
    // item has no such offset: its central directory then begins right after the stub.
    TStream& old = *Stream();
    int64_t stub = FStubSize;
    if (FStubSize == kNoStub) stub = std::clamp<int64_t>(FInfo->FDirectoryOffset, 0, old.Size());
    if (stub > old.Size()) throw ESvZipInvalid();  // an offset the file does not reach
    if (stub > 0) {
      old.SetPosition(0);
      output->CopyFrom(old, stub);
    }
  }

  const int64_t n = Count();
  for (int i = 0; i < n; ++i) {
    TSvZipItem& item = *GetItem(i);
    SetCurrentItem(&item);
    const TSvArchiveAction action = item.Action();
    if (IsCopied(action)) {
      CopyExistingItem(item, *output);
    } else if (IsWritten(action)) {
      try {
        WriteNewItem(item, *output);
      } catch (const ESvUserAbort&) {
        throw;
      } catch (...) {
        // One item that cannot be compressed (gone, locked, unreadable, aborted while
        // deflating) is dropped; the others are still written. Bytes it may have left in the
        // output are referenced by no central header.
        item.SetAction(aaDelete);
        DoProcessItemFailure(&item, ptAdd, ecFileOpenError, 0);
      }
    }
    const auto percent =
        static_cast<uint8_t>(std::min<int64_t>((i + 1) * kItemsPercent / n, kComplete));
    bool abortSave = false;
    bool abortArchive = false;
    DoArchiveSaveProgress(percent, abortSave);
    DoArchiveProgress(percent, abortArchive);
    if (abortSave || abortArchive) throw ESvUserAbort();
  }

  WriteCentralDirectory(*output);
  FInfo->SaveToStream(*output, output->Position());
  SetSpanned(FInfo->FDiskNumber != 0);

  rollback.Commit();
  DeliverArchive(*output);
  output.reset();  // frees the pages and the swap file before the list is tidied

  SetCurrentItem(nullptr);
  for (int i = Count() - 1; i >= 0; --i) {
    TSvZipItem* item = GetItem(i);
    if (item->Action() == aaDelete)
      ItemList().Delete(i);
    else if (item->Action() != aaFailed)
      item->SetAction(aaNone);
  }
  bool ignored = false;
  DoArchiveSaveProgress(kComplete, ignored);
  DoArchiveProgress(kComplete, ignored);
}

void TSvZipArchive::CopyExistingItem(TSvZipItem& item, TStream& output) {
  TStream& old = *Stream();
  const int64_t oldSize = old.Size();
  const int64_t at = item.RelativeOffset();
  const int64_t length = item.CompressedSize();
  if (at < 0 || at >= oldSize || length < 0) throw ESvZipInvalid();
  old.SetPosition(at);
  TSvZipLocalFileHeader header;
  header.LoadFromStream(old);
  if (length > oldSize - old.Position()) throw EReadError();

  if (item.Action() == aaMove && (item.VersionMadeBy() & 0xFF) == 0) {
    // A new name resets the version byte of "made by"; the version needed is the old
    // archiver's and stays.
    item.SetVersionMadeBy(
        static_cast<uint16_t>((item.VersionMadeBy() & 0xFF00) |
                              std::max(item.VersionNeededToExtract(), kVersionDefault)));
  }
  item.SetDiskNumberStart(0);
  item.SetRelativeOffset(output.Position());
  if (item.LFHExtraField().Buffer().empty()) item.LFHExtraField().Assign(header.FExtraField);
  item.WriteLocalHeader(output);
  // The data is copied as it is: never recompressed, never re-encrypted.
  if (length > 0) output.CopyFrom(old, length);
  // Flag bit 3 announces a descriptor after the data, whatever the method: an encrypted stored
  // item carries the bit too, and readers that follow the local headers expect the record.
  if (HasDescriptorFlag(item)) item.WriteDataDescriptor(output);
}

void TSvZipArchive::WriteNewItem(TSvZipItem& item, TStream& output) {
  std::unique_ptr<TSvVirtualMemoryStream> data = NewWorkStream(TempDirectory());
  if (item.Action() == aaStreamAdd) {
    // The caller's stream exists only while AddFromStream saves.
    if (!InsertFromStreamHelper || InStream() == nullptr) throw ESvZipNoInsertion();
    InsertFromStreamHelper(this, &item, data.get(), InStream());
  } else {
    if (!InsertHelper) throw ESvZipNoInsertion();
    InsertHelper(this, &item, data.get());
  }
  item.SetDiskNumberStart(0);
  item.SetRelativeOffset(output.Position());
  item.WriteLocalHeader(output);
  if (data->Size() > 0) output.CopyFrom(*data, 0);
  if (item.IsEncrypted() || HasDescriptorFlag(item)) item.WriteDataDescriptor(output);
}

void TSvZipArchive::WriteCentralDirectory(TStream& output) {
  TSvZipDirectoryFileFooter& info = *FInfo;
  info.FDiskNumber = 0;
  info.FStartDiskNumber = 0;
  info.FDirectoryOffset = output.Position();
  info.FDirectorySize = 0;
  info.FEntriesOnDisk = 0;
  info.FTotalEntries = 0;
  for (int i = 0; i < Count(); ++i) {
    const TSvZipItem& item = *GetItem(i);
    if (!IsWritten(item.Action())) continue;
    // Each header is assembled in memory and written in one piece.
    const int64_t before = output.Position();
    item.WriteCentralHeader(output);
    info.FDirectorySize += output.Position() - before;
    ++info.FEntriesOnDisk;
    ++info.FTotalEntries;
  }
}

void TSvZipArchive::DeliverArchive(TStream& staged) {
  staged.SetPosition(0);
  if (auto* memory = dynamic_cast<TMemoryStream*>(Stream())) {
    memory->LoadFromStream(staged);
    return;
  }
  if (OwnsStream()) {
    // The new handle is opened before the old one is given up, so a target that can no longer
    // be opened for writing fails the save with the archive still on its old stream.
    AdoptStream(std::make_unique<TFileStream>(ArchiveName(), kTargetMode));
  }
  TStream& target = *Stream();
  target.SetSize(0);
  target.SetPosition(0);
  target.CopyFrom(staged, 0);
}
