// Reading a ZIP archive: the end record is found from the end of the file, the Zip64 locator
// and record are followed when the end record holds escape values, and every central header
// becomes an item of the list. Item data and local headers are not visited.
//
// Everything taken from the file is checked against the file before it is used: offsets must
// lie inside it, the locator is searched only where a real one can be, and the entry count is
// never trusted for an allocation: entries are read one by one until the count is reached or
// a record is not a central header, so a hostile count costs no more than the bytes behind it.
#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "archive/SvExcept.h"
#include "archive/SvUtils.h"
#include "platform/Exceptions.h"
#include "zip/SvArcDetect.h"
#include "zip/SvLeBytes.h"
#include "zip/SvZipArc.h"
#include "zip/SvZipFmt.h"

namespace {

constexpr uint8_t kComplete = 100;

// Writers put the Zip64 locator right before the end record. The search for it tolerates
// foreign bytes in between, as many as the end-record search tolerates after the end record
// (the largest comment); no locator that belongs to the archive lies further back.
constexpr int64_t kLocatorReach = kMaxFieldLength;
constexpr int64_t kLocatorWindow = 4096;  // candidates examined per read after the first

// The central directory is read through a buffer of this size.
constexpr size_t kDirectoryBuffer = 64 * 1024;

// A read-only view of a stream through a buffer: a directory of many small records would
// otherwise cost several system calls per entry.
class TReadAheadStream : public TStream {
 public:
  explicit TReadAheadStream(TStream& source) : FSource(source), FBuffer(kDirectoryBuffer) {}

  int64_t Read(void* buffer, int64_t count) override {
    auto* dst = static_cast<uint8_t*>(buffer);
    int64_t done = 0;
    while (done < count) {
      int64_t at = FPosition - FBufferStart;
      if (at < 0 || at >= FFilled) {
        FSource.SetPosition(FPosition);
        FBufferStart = FPosition;
        FFilled = static_cast<int64_t>(ReadUpTo(FSource, FBuffer.data(), FBuffer.size()));
        at = 0;
        if (FFilled == 0) break;
      }
      const int64_t n = std::min(count - done, FFilled - at);
      std::memcpy(dst + done, FBuffer.data() + at, static_cast<size_t>(n));
      done += n;
      FPosition += n;
    }
    return done;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    return MovePosition(FPosition, offset, origin, [this] { return FSource.Size(); });
  }
  int64_t Size() override { return FSource.Size(); }

 private:
  TStream& FSource;
  std::vector<uint8_t> FBuffer;
  int64_t FBufferStart = 0;
  int64_t FFilled = 0;
  int64_t FPosition = 0;
};

// The Zip64 locator nearest before the end record at `endPosition`, read backwards in
// buffered windows; the first window holds just the place where writers put it.
// ESvZipInvalid when there is none within reach.
TSvZip64Locator FindZip64Locator(TStream& stream, int64_t endPosition) {
  const int64_t highest = endPosition - kZip64LocatorSize;
  const int64_t lowest = std::max<int64_t>(0, highest - kLocatorReach);
  std::vector<uint8_t> window;
  int64_t span = 1;
  for (int64_t hi = highest; hi >= lowest;) {
    const int64_t lo = std::max(lowest, hi - span + 1);
    window.resize(static_cast<size_t>(hi - lo + kZip64LocatorSize));
    stream.SetPosition(lo);
    stream.ReadBuffer(window.data(), static_cast<int64_t>(window.size()));
    for (int64_t q = hi; q >= lo; --q) {
      if (LoadLe32(&window[static_cast<size_t>(q - lo)]) != kZip64LocatorSignature) continue;
      TSvZip64Locator locator;
      stream.SetPosition(q);
      locator.LoadFromStream(stream);
      return locator;
    }
    hi = lo - 1;
    span = kLocatorWindow;
  }
  throw ESvZipInvalid();
}

}  // namespace

void TSvZipArchive::ReadArchive() {
  // A new archive not yet on disk, or an empty file: no items.
  if (Stream() == nullptr || Stream()->Size() == 0) return;

  uint8_t head[4] = {};
  Stream()->SetPosition(0);
  const size_t got = ReadUpTo(*Stream(), head, sizeof head);
  FIsExecutable = IsExecutableHead(head, got);

  const int64_t position = LocateEndRecord(got == 4 ? LoadLe32(head) : 0);
  if (position < 0) {
    SetStatus(asInvalid);
    throw ESvZipInvalid();
  }
  TStream& stream = *Stream();
  const int64_t size = stream.Size();
  stream.SetPosition(position);
  FInfo->LoadFromStream(stream);

  const bool zip64 = FInfo->IsZip64();
  TSvZip64Locator locator;
  if (zip64) {
    locator = FindZip64Locator(stream, position);
    // A count of 0 disks is no archive at all; read it as the single disk it must be.
    FInfo->FDiskNumber = locator.FTotalDisks > 0 ? locator.FTotalDisks - 1 : 0;
  }
  SetSpanned(FInfo->FDiskNumber > 0);
  if (Spanned()) {
    if (!OwnsStream()) throw ESvZipBadSpanStream();
    // Without a reader for spanned sets only the disk at hand, the last one, can be read:
    // enough when the Zip64 record and the central directory start on it.
    if (zip64 && locator.FZip64Disk != FInfo->FDiskNumber) throw ESvSpanningNotSupported();
  }
  if (zip64) {
    if (locator.FZip64Offset < 0 || locator.FZip64Offset > size - kZip64EndOfCentralDirSize)
      throw ESvZipInvalid();
    stream.SetPosition(locator.FZip64Offset);
    FInfo->LoadZip64FromStream(stream);
  }
  if (Spanned() && FInfo->FStartDiskNumber != FInfo->FDiskNumber) throw ESvSpanningNotSupported();

  ReadCentralDirectory();
}

int64_t TSvZipArchive::LocateEndRecord(uint32_t head) {
  int64_t position = FindEndOfCentralDirectory(*Stream());
  // A set written across removable media keeps its end record on the last disk: ask for it
  // until it is in the drive.
  if (position < 0 && head == kSpanningSignature && OwnsStream() &&
      IsRemovableDrive(ArchiveName())) {
    while (position < 0) {
      bool abort = false;
      DoRequestLastDisk(abort);
      if (abort) {
        SetStatus(asInvalid);
        throw ESvUserAbort();
      }
      ReopenStream(Mode());
      position = FindEndOfCentralDirectory(*Stream());
    }
  }
  return position;
}

void TSvZipArchive::ReadCentralDirectory() {
  FStubSize = kNoStub;
  const uint64_t total = static_cast<uint64_t>(FInfo->FTotalEntries);
  if (total > 0) {
    const int64_t offset = FInfo->FDirectoryOffset;
    if (offset < 0 || offset > Stream()->Size()) throw ESvZipInvalid();
    TReadAheadStream directory(*Stream());
    directory.SetPosition(offset);
    // The count comes from the file: entries are read until it is reached or a record is
    // not a central header (ESvZipInvalid), never allocated ahead.
    while (static_cast<uint64_t>(Count()) < total) {
      if (Count() == std::numeric_limits<int>::max()) throw ESvZipInvalid();
      auto item = std::make_unique<TSvZipItem>();
      item->LoadFromStream(directory);
      item->SetAction(aaNone);
      const TSvZipItem& added = *item;
      ItemList().Add(std::move(item));
      // The executable in front of the archive ends where the first local header begins.
      if (FIsExecutable && added.DiskNumberStart() == 0 && added.RelativeOffset() >= 0 &&
          added.RelativeOffset() < int64_t{FStubSize})
        FStubSize = static_cast<uint32_t>(added.RelativeOffset());
      bool abort = false;
      DoArchiveProgress(static_cast<uint8_t>(static_cast<uint64_t>(Count()) * 100 / total), abort);
      if (abort) {
        SetStatus(asInvalid);
        throw ESvUserAbort();
      }
    }
  }
  bool ignored = false;
  DoArchiveProgress(kComplete, ignored);
  SetIsDirty(false);
}
