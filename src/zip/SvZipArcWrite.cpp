// Writing a ZIP archive. An archive that is a file of its own is written straight into a new
// file in the folder of its name (TDeliveryFile): items of the old archive copied unchanged,
// new items compressed through the insert helpers into the place right behind the room left
// for their local headers, which are written once the sizes and the CRC-32 are known (no data
// descriptors: every reader takes that form), then the central directory and the end records.
// Every parallel step of the save (items compressed ahead, pieces of a large item, the reading
// back of every new entry) is a job on one pool the save owns, sized by the archive's thread
// setting. Only a complete, verified file takes the archive's name, in one step, so any failure
// or a kill at any moment leaves the previous archive (and the item list describing it) as it
// was.
//
// An archive on a caller's stream is staged in a virtual memory stream instead, as the old
// items are read from the very stream that receives the new archive.
#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "archive/SvExcept.h"
#include "archive/SvUtils.h"
#include "platform/Delivery.h"
#include "platform/Exceptions.h"
#include "platform/FileSystem.h"
#include "platform/Processors.h"
#include "platform/Text.h"
#include "platform/ThreadPool.h"
#include "zip/SvVMStrm.h"
#include "zip/SvZipArc.h"
#include "zip/SvZipFmt.h"
#include "zip/SvZipAhead.h"
#include "zip/SvZipVerify.h"

namespace {

constexpr int64_t kItemsPercent = 90;  // the items span 0..90 %; the rest is directory and delivery
constexpr uint8_t kComplete = 100;
// Room for a Zip64 local header is left for an item whose data might reach 4 GiB: its size,
// plus what Deflate can add to incompressible data, plus the encryption header.
bool MayNeedZip64(int64_t uncompressedSize) {
  return uncompressedSize + uncompressedSize / 16 + (int64_t{1} << 20) >= int64_t{kEscape32};
}

// The item is to be written into the new archive: every pending action but a failure or a
// deletion.
bool ToBeWritten(TSvArchiveAction action) { return action != aaFailed && action != aaDelete; }

// The item's data is to be copied from the old archive as it stands (kept, or only renamed).
bool ToBeCopied(TSvArchiveAction action) { return action == aaNone || action == aaMove; }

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

// The archive's output: passes everything on and remembers whether a write or a resize
// failed. Such a failure (disk full, quota, a write error) ends the save; a failure of one
// item's source only drops that item.
class TGuardedOutput : public TStream {
 public:
  explicit TGuardedOutput(TStream& out) : FOut(out) {}

  int64_t Read(void* buffer, int64_t count) override { return FOut.Read(buffer, count); }
  int64_t Write(const void* buffer, int64_t count) override {
    try {
      const int64_t n = FOut.Write(buffer, count);
      if (n <= 0 && count > 0) FFailed = true;
      return n;
    } catch (...) {
      FFailed = true;
      throw;
    }
  }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override { return FOut.Seek(offset, origin); }
  int64_t Size() override { return FOut.Size(); }
  void SetSize(int64_t newSize) override {
    try {
      FOut.SetSize(newSize);
    } catch (...) {
      FFailed = true;
      throw;
    }
  }
  bool Failed() const { return FFailed; }

 private:
  TStream& FOut;
  bool FFailed = false;
};

// The stream an insert helper writes one item's data into. Up to kHeldBytes of data stay in
// memory: such an item (most are small) is then written with its local header in one piece,
// with no room reserved and no header written afterwards. Beyond that the data goes to the
// archive's output from the end of the item's local header on; where the header ends is
// settled when the data leaves memory, by which time the helper has set the item's
// uncompressed size (the room for the header depends on it). Until the header is written that
// room is a gap in the output.
//
// With a verifier, the parts the item's compression tells of (pieces of the parallel encoder)
// go to it as soon as their bytes are in the output (those told while the data was held, when
// it leaves memory), so that the item is checked while it is written. Once the data is cut
// back, moved or written over, or when it never leaves memory, nothing more is told and the item
// is checked as a whole when it is added.
class TItemOutput : public TStream, public ISvZipPartSink {
 public:
  static constexpr int64_t kHeldBytes = 1 << 20;

  TItemOutput(TStream& out, std::function<int64_t()> findOrigin)
      : FOut(out), FFindOrigin(std::move(findOrigin)) {}
  // The verifier to tell about `item`.
  void Watch(TSvZipVerifier* verifier, const TSvZipItem& item) {
    FVerifier = verifier;
    FItem = &item;
  }
  // Nothing more is told of this item's data.
  void StopTelling() {
    if (FVerifier && !Held()) FVerifier->DiscardWritten();
    FVerifier = nullptr;
    FPending.clear();
  }

  void PartWritten(TSvZipWrittenPart part) override {
    if (!FVerifier) return;
    if (Held())
      FPending.push_back(std::move(part));
    else
      FVerifier->PartWritten(std::move(part));
  }

  // Whether the data is (still) all in memory.
  bool Held() const { return FOrigin < 0; }
  const std::vector<uint8_t>& HeldData() const { return FHeld; }
  // Output position of the item's first data byte; the data leaves memory.
  int64_t Origin() {
    if (FOrigin < 0) {
      FOrigin = FFindOrigin();
      FOut.SetPosition(FOrigin);
      if (!FHeld.empty()) FOut.WriteBuffer(FHeld.data(), static_cast<int64_t>(FHeld.size()));
      FOut.SetPosition(FOrigin + FHeldView.Position());
      FWrittenEnd = static_cast<int64_t>(FHeld.size());
      FHeld = {};
      if (FVerifier) {
        FVerifier->BeginWritten(*FItem, FOrigin);
        for (TSvZipWrittenPart& part : FPending) FVerifier->PartWritten(std::move(part));
        FPending.clear();
      }
    }
    return FOrigin;
  }
  int64_t Read(void* buffer, int64_t count) override {
    if (Held()) return FHeldView.Read(buffer, count);
    return FOut.Read(buffer, count);
  }
  int64_t Write(const void* buffer, int64_t count) override {
    if (Held() && FHeldView.Position() + count <= kHeldBytes) return FHeldView.Write(buffer, count);
    Origin();
    const int64_t at = FOut.Position() - FOrigin;
    const int64_t n = FOut.Write(buffer, count);
    if (at != FWrittenEnd)
      StopTelling();  // written over: no longer one stream from the start
    else if (n > 0)
      FWrittenEnd += n;
    return n;
  }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    if (Held()) return FHeldView.Seek(offset, origin);
    // Positions count from the item's first data byte; none lies before it.
    const int64_t base = FOrigin;
    const int64_t p = SeekTarget(offset, origin, FOut.Position() - base,
                                 [&] { return std::max(FOut.Size(), base) - base; });
    if (p < 0) return -1;
    const int64_t r = FOut.Seek(base + p, TSeekOrigin::Beginning);
    return r < 0 ? r : r - base;
  }
  int64_t Size() override {
    if (Held()) return static_cast<int64_t>(FHeld.size());
    return std::max<int64_t>(0, FOut.Size() - FOrigin);
  }
  void SetSize(int64_t newSize) override {
    StopTelling();  // cut back: what follows is checked when the item is added
    if (Held() && newSize <= kHeldBytes) {
      FHeldView.SetSize(std::max<int64_t>(newSize, 0));
      return;
    }
    FOut.SetSize(Origin() + newSize);
  }

 private:
  TStream& FOut;
  std::function<int64_t()> FFindOrigin;
  int64_t FOrigin = -1;
  std::vector<uint8_t> FHeld;
  TMemoryView FHeldView{FHeld};  // while held
  TSvZipVerifier* FVerifier = nullptr;
  const TSvZipItem* FItem = nullptr;
  int64_t FWrittenEnd = 0;                 // data bytes in the output, one after the other
  std::vector<TSvZipWrittenPart> FPending;  // parts told while the data was held
};

// Moves `length` bytes at `from` to `to` within the output (the regions may overlap).
void MoveData(TStream& out, int64_t from, int64_t to, int64_t length) {
  constexpr int64_t kChunk = 1 << 20;
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min(std::max<int64_t>(length, 1), kChunk)));
  const bool forward = to > from;
  for (int64_t done = 0; done < length;) {
    const int64_t n = std::min(kChunk, length - done);
    // Moving towards the end, the last piece goes first, so nothing is overwritten unread.
    const int64_t offset = forward ? length - done - n : done;
    out.SetPosition(from + offset);
    out.ReadBuffer(buffer.data(), n);
    out.SetPosition(to + offset);
    out.WriteBuffer(buffer.data(), n);
    done += n;
  }
  if (!forward) out.SetSize(to + length);
}

// The (class, code) an item failure reports for the exception being handled: the causes a
// front end names have codes of their own; every other failure of an item's source is reported
// as a file that could not be opened. `changed`: the source changed while it was read.
void ClassifyItemFailure(TSvErrorClass& errorClass, int32_t& code, bool& changed) {
  errorClass = ecFileOpenError;
  code = 0;
  changed = false;
  try {
    throw;
  } catch (const ESvFileChanged& e) {
    errorClass = ecArchiveError;
    code = e.ErrorCode();
    changed = true;
  } catch (const ESvArchiveItself& e) {
    errorClass = ecArchiveError;
    code = e.ErrorCode();
  } catch (...) {
  }
}

// A source up to this size is compressed ahead as a job, in memory, as one thread compresses it;
// a larger one is streamed into the archive by the writer itself, in pieces on the pool.
constexpr int64_t kAheadBytes = 2 * TItemOutput::kHeldBytes;
// What a job may hold of one item's data: the source's size plus what Deflate and the
// encryption header add; more (a source that grew meanwhile) leaves the item to the writer.
constexpr int64_t kAheadLimit = kAheadBytes + (int64_t{64} << 10);
// A job's buffer is kept for the next item up to this room.
constexpr size_t kKeptBuffer = 256 << 10;

// The item is to be compressed from its disk file (not from a caller's stream).
bool ToBeCompressed(TSvArchiveAction action) {
  return action == aaAdd || action == aaFreshen || action == aaReplace;
}

// Failures that end the save wherever they happen, instead of dropping one item: the caller's
// abort, memory that ran out, and the encryption failing (a library call, the secure random
// source): an item is never lost, nor written unencrypted, for them.
bool EndsTheSave() {
  try {
    throw;
  } catch (const ESvUserAbort&) {
    return true;
  } catch (const std::bad_alloc&) {
    return true;
  } catch (const ECryptoError&) {
    return true;
  } catch (...) {
    return false;
  }
}

// Raises the failure being handled, which ends the save at `item`: the encryption's is named with
// the item.
[[noreturn]] void RaiseEnding(const TSvZipItem& item) {
  try {
    throw;
  } catch (const ECryptoError& e) {
    throw ECryptoError("Cannot encrypt \"" + U16ToUtf8(item.FileName()) + "\": " + e.what());
  }
}

}  // namespace

// The new items of one save, appended in archive order. Each is compressed on the writer's
// thread, or, when the save's pool has workers, taken from the job that compressed it ahead.
// The events of an item compressed ahead are delivered when the writer reaches the item, on the
// writer's (the caller's) thread, so the caller sees the same events in the same order as on
// one thread: the item's progress, then its failure if it failed.
//
// A handler may stop an item, or the save, through the progress it is shown. For an item
// compressed ahead that moment is past already; the report it stopped at tells what one thread
// would have done there (an encoder's report fails the item, a store's ends the save), and
// that is what follows: the item dropped and reported, or the save ended.
class TSvZipNewItems {
 public:
  TSvZipNewItems(TSvZipArchive& archive, TGuardedOutput& output, TSvZipVerifier* verifier,
                 TSvThreadPool& pool)
      : FArchive(archive), FOutput(output), FVerifier(verifier), FPool(pool) {}
  ~TSvZipNewItems() { End(); }
  TSvZipNewItems(const TSvZipNewItems&) = delete;
  TSvZipNewItems& operator=(const TSvZipNewItems&) = delete;

  // Starts compressing ahead the new items of disk files, when the pool has workers and there
  // is more than one such item.
  void Start();
  // Compresses (or takes from the jobs) the item and appends it at the output's position;
  // an item that cannot be compressed is dropped and reported.
  void Write(TSvZipItem& item);
  // Stops the jobs and waits for them.
  void End();

 private:
  // On this thread; a source that changed while it was read is read once more.
  void Compress(TSvZipItem& item);
  // As a job: the item into memory, with the same retry, or left to the writer.
  void CompressAhead(TSvZipItem& item, TSvZipWorkedItem& worked);
  void WriteWorked(TSvZipItem& item, TSvZipWorkedItem& worked);
  // Delivers one recorded report to the handlers; false when it stopped the item (which is
  // then dropped and reported); the save's end passes as an exception.
  bool Deliver(TSvZipItem& item, const TSvZipProgressReport& report);
  void Drop(TSvZipItem& item);
  void Append(TSvZipItem& item, const std::vector<uint8_t>& data);

  TSvZipArchive& FArchive;
  TGuardedOutput& FOutput;
  TSvZipVerifier* FVerifier;
  TSvThreadPool& FPool;
  std::vector<TSvZipItem*> FAhead;  // the items the jobs compress, in archive order
  size_t FNextAhead = 0;
  // The jobs' buffers between items, reused from item to item.
  std::mutex FBuffersLock;
  std::vector<std::unique_ptr<TSvZipItemBuffer>> FBuffers;
  std::unique_ptr<TSvZipAhead> FJobs;
};

void TSvZipNewItems::Start() {
  if (!FArchive.InsertHelper || FPool.Workers() == 0) return;
  for (int i = 0; i < FArchive.Count(); ++i) {
    TSvZipItem* item = FArchive.GetItem(i);
    if (ToBeCompressed(item->Action())) FAhead.push_back(item);
  }
  if (FAhead.size() < 2) {
    FAhead.clear();
    return;
  }
  FJobs = std::make_unique<TSvZipAhead>(
      FPool, FAhead.size(),
      [this](size_t slot, TSvZipWorkedItem& worked) { CompressAhead(*FAhead[slot], worked); });
}

void TSvZipNewItems::End() {
  if (FJobs) FJobs->Stop();
  FJobs.reset();
}

void TSvZipNewItems::Write(TSvZipItem& item) {
  if (FJobs && FNextAhead < FAhead.size() && FAhead[FNextAhead] == &item) {
    TSvZipWorkedItem worked = FJobs->Take(FNextAhead++);
    WriteWorked(item, worked);
    return;
  }
  Compress(item);
}

void TSvZipNewItems::Drop(TSvZipItem& item) {
  TSvErrorClass errorClass;
  int32_t code;
  bool changed;
  ClassifyItemFailure(errorClass, code, changed);
  item.SetAction(aaDelete);
  FArchive.ReportItemFailure(item, errorClass, code, std::current_exception());
}

void TSvZipNewItems::Compress(TSvZipItem& item) {
  const int64_t at = FOutput.Position();
  for (int attempt = 0;; ++attempt) {
    try {
      FArchive.WriteNewItem(item, FOutput, FVerifier);
      if (FVerifier) FVerifier->Add(item);
      return;
    } catch (...) {
      if (FVerifier) FVerifier->DiscardWritten();
      if (FOutput.Failed()) throw;
      if (EndsTheSave()) RaiseEnding(item);
      // One item that cannot be compressed (gone, locked, unreadable, aborted while deflating,
      // changed while read) leaves nothing in the output; the others are still written. A file
      // that changed is read once more before it is given up.
      FOutput.SetSize(at);
      FOutput.SetPosition(at);
      TSvErrorClass errorClass;
      int32_t code;
      bool changed;
      ClassifyItemFailure(errorClass, code, changed);
      if (changed && attempt == 0) continue;
      Drop(item);
      return;
    }
  }
}

void TSvZipNewItems::CompressAhead(TSvZipItem& item, TSvZipWorkedItem& worked) {
  // Only the size and the kind of entry matter here (not the time the item will get).
  TFileAttributeData info;
  const bool known =
      GetFileAttributeData(ExpandFileName(item.DiskFileName(), FArchive.BaseDirectory()), info);
  if (known && (info.Attributes & faDirectory) == 0 && info.Size > kAheadBytes) return;
  // A buffer of an earlier item, given back when this one is done.
  std::unique_ptr<TSvZipItemBuffer> buffer;
  {
    std::lock_guard<std::mutex> lock(FBuffersLock);
    if (!FBuffers.empty()) {
      buffer = std::move(FBuffers.back());
      FBuffers.pop_back();
    }
  }
  if (!buffer) buffer = std::make_unique<TSvZipItemBuffer>(kAheadLimit);
  struct TGiveBack {
    TSvZipNewItems& Owner;
    std::unique_ptr<TSvZipItemBuffer>& Buffer;
    ~TGiveBack() {
      // The room of a large item is not kept: most items are small, and each job thread would
      // otherwise hold the largest it ever met.
      if (Buffer->Capacity() > kKeptBuffer) return;
      std::lock_guard<std::mutex> lock(Owner.FBuffersLock);
      Owner.FBuffers.push_back(std::move(Buffer));
    }
  } giveBack{*this, buffer};
  TSvZipItemBuffer& data = *buffer;
  for (int attempt = 0;; ++attempt) {
    data.Reset(known ? info.Size + kEncryptionHeaderSize : 0);
    try {
      FArchive.InsertHelper(&FArchive, &item, &data);
      // Exactly as large as it is, to be held; the buffer keeps its room for the next item.
      worked.Data.assign(data.Contents().begin(), data.Contents().end());
      worked.Outcome = TSvZipWorkedItem::woCompressed;
      return;
    } catch (const TSvZipItemBuffer::TFull&) {
      worked = {};
      return;
    } catch (...) {
      if (EndsTheSave()) {
        worked.Outcome = TSvZipWorkedItem::woFailed;
        worked.EndsSave = std::current_exception();
        return;
      }
      bool changed;
      ClassifyItemFailure(worked.ErrorClass, worked.ErrorCode, changed);
      if (changed && attempt == 0) continue;
      worked.Outcome = TSvZipWorkedItem::woFailed;
      worked.Cause = std::current_exception();
      return;
    }
  }
}

bool TSvZipNewItems::Deliver(TSvZipItem& item, const TSvZipProgressReport& report) {
  try {
    if (report.Kind == TSvZipProgressReport::pkCodec) {
      // As the encoder reports: an abort fails the item.
      FArchive.TSvArchive::DoDeflateProgress(report.Percent);
      return true;
    }
    if (!FArchive.OnProgress) return true;
    bool abort = false;
    FArchive.OnProgress(report.Percent, abort);
    if (!abort || report.Kind == TSvZipProgressReport::pkStoreEnd) return true;
    // As the store stops: its closing report, then the end of the save.
    if (report.Percent < 100) {
      bool ignored = false;
      FArchive.OnProgress(100, ignored);
    }
    throw ESvUserAbort();
  } catch (...) {
    if (EndsTheSave()) throw;
    Drop(item);
    return false;
  }
}

void TSvZipNewItems::WriteWorked(TSvZipItem& item, TSvZipWorkedItem& worked) {
  if (worked.Outcome == TSvZipWorkedItem::woForWriter) {
    Compress(item);
    return;
  }
  for (const TSvZipProgressReport& report : worked.Progress)
    if (!Deliver(item, report)) return;
  if (worked.Outcome == TSvZipWorkedItem::woFailed) {
    if (worked.EndsSave) {
      try {
        std::rethrow_exception(worked.EndsSave);
      } catch (...) {
        RaiseEnding(item);
      }
    }
    item.SetAction(aaDelete);
    FArchive.ReportItemFailure(item, worked.ErrorClass, worked.ErrorCode, worked.Cause);
    return;
  }
  Append(item, worked.Data);
}

void TSvZipNewItems::Append(TSvZipItem& item, const std::vector<uint8_t>& data) {
  const int64_t at = FOutput.Position();
  item.SetDiskNumberStart(0);
  item.SetRelativeOffset(at);
  // Header and data in one piece, as the writer does for any item held in memory.
  TMemoryStream record;
  item.WriteLocalHeader(record, false);
  record.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
  if (HasDescriptorFlag(item)) item.WriteDataDescriptor(record);
  FOutput.WriteBuffer(record.Memory(), record.Size());
  if (FVerifier) FVerifier->Add(item);
}

// ---- Progress of an item compressed ahead ------------------------------------------------------

void TSvZipArchive::DoDeflateProgress(int32_t percentDone) {
  bool stopping = false;
  if (TSvZipWorkedItem* recording = TSvZipAhead::Recording(stopping)) {
    if (OnProgress)
      recording->Progress.push_back({CodecPercent(percentDone), TSvZipProgressReport::pkCodec});
    if (stopping) RaiseCodecAbort();
    return;
  }
  TSvArchive::DoDeflateProgress(percentDone);
}

void TSvZipArchive::DoStoreProgress(uint8_t percent, bool& abort, bool closing) {
  bool stopping = false;
  if (TSvZipWorkedItem* recording = TSvZipAhead::Recording(stopping)) {
    if (OnProgress)
      recording->Progress.push_back(
          {percent, closing ? TSvZipProgressReport::pkStoreEnd : TSvZipProgressReport::pkStore});
    abort = stopping;
    return;
  }
  if (OnProgress) OnProgress(percent, abort);
}

void TSvZipArchive::WriteArchive() {
  // Without items nothing is written: no file appears, and none is replaced.
  if (Count() == 0) return;
  if (Spanned()) {
    for (int i = 0; i < Count(); ++i)
      if (GetItem(i)->Action() != aaFailed) GetItem(i)->SetAction(aaNone);
    SetIsDirty(false);
    throw ESvZipSpanOverwrite();
  }

  // The spanning writer is not built: every archive, also one on a removable drive, is written
  // like any other.
  const std::string shownName = ShownFileName(ArchiveName());
  // Every parallel step of the save is a job on this pool: its workers and this thread, which
  // helps while it waits, are the save's threads. It outlives everything that adds jobs to it.
  const uint32_t threads = ThreadLimit();
  TSvThreadPool pool(threads - 1, 4 * static_cast<size_t>(threads));
  std::unique_ptr<TDeliveryFile> delivery;
  std::unique_ptr<TSvVirtualMemoryStream> staged;
  std::unique_ptr<TSvZipVerifier> verifier;
  if (OwnsStream()) {
    delivery = std::make_unique<TDeliveryFile>(ArchiveName());
    // Without workers its jobs run on this thread as they come (the queue is short), so that
    // what waits for the check stays a few batches, however many items there are.
    verifier = std::make_unique<TSvZipVerifier>(delivery->Stream(), shownName, FPassword, &pool);
  } else {
    staged = NewWorkStream(TempDirectory());
    verifier = std::make_unique<TSvZipVerifier>(*staged, shownName, FPassword);
  }
  TGuardedOutput output(delivery ? static_cast<TStream&>(delivery->Stream()) : *staged);
  TSaveRollback rollback(ItemList(), *FInfo);
  // FCurrentItem must not outlive the items this save may free; the output's identity is the
  // archive's own only while it is written.
  struct TSaveScope {
    TSvZipArchive* archive;
    ~TSaveScope() {
      archive->SetCurrentItem(nullptr);
      archive->FOutputIdentity.reset();
      archive->FSavePool = nullptr;
      archive->FSaveCipher.reset();
    }
  } saveScope{this};
  FSavePool = &pool;
  if (!FPassword.Empty()) FSaveCipher = NewItemCipher(FEncryption, FPassword, FRandom);
  if (delivery) FOutputIdentity = delivery->Identity();

  if (FIsExecutable) {
    // The stub ends where the first local header begins. An executable whose archive held no
    // item has no such offset: its central directory then begins right after the stub.
    TStream& old = *Stream();
    int64_t stub = FStubSize;
    if (FStubSize == kNoStub) stub = std::clamp<int64_t>(FInfo->FDirectoryOffset, 0, old.Size());
    if (stub > old.Size()) throw ESvZipInvalid();  // an offset the file does not reach
    if (stub > 0) {
      old.SetPosition(0);
      output.CopyFrom(old, stub);
    }
  }

  TSvZipNewItems newItems(*this, output, FVerifyWrites ? verifier.get() : nullptr, pool);
  newItems.Start();
  const int64_t n = Count();
  for (int i = 0; i < n; ++i) {
    TSvZipItem& item = *GetItem(i);
    SetCurrentItem(&item);
    const TSvArchiveAction action = item.Action();
    if (ToBeCopied(action))
      CopyExistingItem(item, output);
    else if (ToBeWritten(action))
      newItems.Write(item);
    const auto percent =
        static_cast<uint8_t>(std::min<int64_t>(n > 0 ? (i + 1) * kItemsPercent / n : 0, kComplete));
    bool abortSave = false;
    bool abortArchive = false;
    DoArchiveSaveProgress(percent, abortSave);
    DoArchiveProgress(percent, abortArchive);
    if (abortSave || abortArchive) throw ESvUserAbort();
  }
  newItems.End();

  WriteCentralDirectory(output);
  FInfo->SaveToStream(output, output.Position());
  SetSpanned(FInfo->FDiskNumber != 0);
  verifier->Finish();
  verifier.reset();

  if (delivery && Stream() == nullptr && FInfo->FTotalEntries == 0) {
    // A new archive that no item reached (each could not be read, changed, ...) holds nothing:
    // as one without items it is not delivered, so no file appears and none is replaced by an
    // empty archive. The dropped items go as after any save; the unnamed file vanishes.
    rollback.Commit();
  } else if (delivery) {
    // An archive read from its file replaces it; a new one only where the user chose that.
    DeliverFile(*delivery);
    rollback.Commit();
    AdoptStream(delivery->ReleaseStream());
  } else {
    rollback.Commit();
    DeliverStaged(*staged);
  }
  delivery.reset();
  staged.reset();  // frees the pages and the swap file before the list is tidied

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

std::shared_ptr<const TSvZipItemCipher> TSvZipArchive::ItemCipher() const {
  if (FSaveCipher) return FSaveCipher;
  if (FPassword.Empty()) return nullptr;
  return NewItemCipher(FEncryption, FPassword, FRandom);
}

uint32_t TSvZipArchive::ThreadLimit() const {
  return FThreads != 0 ? FThreads : std::max(1u, AvailableProcessors());
}

void TSvZipArchive::ReportItemFailure(TSvZipItem& item, TSvErrorClass errorClass, int32_t code,
                                      std::exception_ptr cause) {
  struct TCauseScope {
    std::exception_ptr& slot;
    ~TCauseScope() { slot = nullptr; }
  } scope{FItemFailureCause};
  FItemFailureCause = std::move(cause);
  DoProcessItemFailure(&item, ptAdd, errorClass, code);
}

void TSvZipArchive::WriteNewItem(TSvZipItem& item, TStream& output, TSvZipVerifier* verifier) {
  const int64_t at = output.Position();
  bool reserved = false;
  TItemOutput data(output, [&] {
    reserved = MayNeedZip64(item.UncompressedSize());
    return at + item.LocalHeaderSize(reserved);
  });
  // The item's data is checked as it is written when it comes from our own compression: first
  // deflated (the best method's trial), unless storing is the method.
  if (verifier && item.Action() != aaStreamAdd && InsertHelper) data.Watch(verifier, item);
  if (item.Action() == aaStreamAdd) {
    // The caller's stream exists only while AddFromStream saves.
    if (!InsertFromStreamHelper || InStream() == nullptr) throw ESvZipNoInsertion();
    InsertFromStreamHelper(this, &item, &data, InStream());
  } else {
    if (!InsertHelper) throw ESvZipNoInsertion();
    InsertHelper(this, &item, &data);
  }
  item.SetDiskNumberStart(0);
  item.SetRelativeOffset(at);
  if (data.Held()) {
    data.StopTelling();  // never in the output before now: checked as a whole
    // Header and data in one piece, the header with the sizes it needs.
    TMemoryStream record;
    item.WriteLocalHeader(record, false);
    record.WriteBuffer(data.HeldData().data(), static_cast<int64_t>(data.HeldData().size()));
    output.SetPosition(at);
    output.WriteBuffer(record.Memory(), record.Size());
  } else {
    const int64_t origin = data.Origin();
    const int64_t length = data.Size();
    const bool zip64 = reserved || item.LocalHeaderNeedsZip64();
    const int64_t dataStart = at + item.LocalHeaderSize(zip64);
    // Only an item that grew past what its size promised needs a larger header than reserved.
    if (dataStart != origin) {
      data.StopTelling();
      MoveData(output, origin, dataStart, length);
    }
    output.SetPosition(at);
    item.WriteLocalHeader(output, zip64);
    output.SetPosition(dataStart + length);
  }
  // A helper that announces a descriptor gets one; ours never do.
  if (HasDescriptorFlag(item)) item.WriteDataDescriptor(output);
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
    if (!ToBeWritten(item.Action())) continue;
    // Each header is assembled in memory and written in one piece.
    const int64_t before = output.Position();
    item.WriteCentralHeader(output);
    info.FDirectorySize += output.Position() - before;
    ++info.FEntriesOnDisk;
    ++info.FTotalEntries;
  }
}

void TSvZipArchive::DeliverStaged(TStream& staged) {
  staged.SetPosition(0);
  if (auto* memory = dynamic_cast<TMemoryStream*>(Stream())) {
    memory->LoadFromStream(staged);
    return;
  }
  TStream& target = *Stream();
  target.SetSize(0);
  target.SetPosition(0);
  target.CopyFrom(staged, 0);
}

bool TSvZipArchive::IsOwnFile(const TFileIdentity& identity) const {
  if (FOutputIdentity && *FOutputIdentity == identity) return true;
  TFileState state;
  auto* file = dynamic_cast<THandleStream*>(Stream());
  return file && FileStateOf(*file, state) && state.Identity == identity;
}
