// Item compression: the file and stream entries, best-method choice, Deflate and store paths.
#include "zip/SvZipPrc.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "archive/SvExcept.h"
#include "archive/SvUtils.h"
#include "deflate/SvDfBase.h"
#include "deflate/SvDfEnc.h"
#include "deflate/SvDfPar.h"
#include "platform/Crc32.h"
#include "platform/Exceptions.h"
#include "platform/FileState.h"
#include "platform/FileSystem.h"
#include "platform/ThreadPool.h"
#include "zip/SvDfCryS.h"
#include "zip/SvZipCipher.h"
#include "zip/SvLeBytes.h"
#include "zip/SvVMStrm.h"
#include "zip/SvZipFmt.h"
#include "zip/SvZipVerify.h"

namespace {

constexpr int64_t kStoreChunk = 8192;
constexpr int32_t kComplete = 100;
// An encrypted source up to this size is read into memory once, so its CRC-32 can be known
// before it is compressed without reading the file twice.
constexpr int64_t kHeldInMemory = 1 << 20;
constexpr int64_t kCrcChunk = 256 * 1024;
// A large source's CRC-32 is read on several threads in parts of at least this size.
constexpr int64_t kCrcPartMinSize = 8 << 20;
// An item of at least this size is deflated in pieces as jobs when the save has a pool (a
// smaller one is compressed ahead, as one thread compresses it). The pieces are the encoder's
// default size, or smaller where that would give fewer pieces than twice the threads (an item of
// a few MiB then keeps every thread busy): each piece costs a little compression where it starts
// afresh and ends on a byte boundary, a few hundred bytes, well under 0.1 % of a piece this
// large.
constexpr int64_t kParallelMinSize = 2 * static_cast<int64_t>(kSvDfPieceSize);
constexpr int64_t kSmallestPiece = 256 << 10;

int64_t PieceSizeFor(int64_t size, unsigned threads) {
  const int64_t wanted = size / (2 * static_cast<int64_t>(std::max(threads, 1u)));
  return std::clamp<int64_t>(wanted, kSmallestPiece, static_cast<int64_t>(kSvDfPieceSize));
}

// Bytes from the stream's position to its end.
int64_t Remaining(TStream* stream) {
  return std::max<int64_t>(0, stream->Size() - stream->Position());
}

// The CRC-32 of `source` from its position to its end; `count` receives the bytes read.
uint32_t CrcOfRest(TStream& source, int64_t& count) {
  std::vector<uint8_t> buffer(kCrcChunk);
  uint32_t reg = 0xFFFFFFFF;
  count = 0;
  int64_t n;
  while ((n = source.Read(buffer.data(), kCrcChunk)) > 0) {
    reg = UpdateCrc32Register(reg, buffer.data(), static_cast<size_t>(n));
    count += n;
  }
  return reg ^ 0xFFFFFFFF;
}

// The CRC-32 of `size` bytes of `file` from `start`, read in parts as jobs on `pool` (positional
// reads of one handle do not disturb each other); on this thread alone without a pool, or for a
// file too small to be worth more. `count` receives the bytes read, which is less than `size`
// when the file ended early and one more when it goes on beyond.
uint32_t CrcOfRange(THandleStream& file, int64_t start, int64_t size, TSvThreadPool* pool,
                    int64_t& count) {
  const int64_t threads = pool ? static_cast<int64_t>(pool->Workers()) + 1 : 1;
  const int64_t parts = std::clamp<int64_t>(size / kCrcPartMinSize, 1, threads);
  struct TPart {
    int64_t At, Length, Read = 0;
    uint32_t Crc = 0;
  };
  std::vector<TPart> part(static_cast<size_t>(parts));
  for (int64_t k = 0; k < parts; ++k) {
    const int64_t from = size * k / parts;
    part[static_cast<size_t>(k)].At = start + from;
    part[static_cast<size_t>(k)].Length = size * (k + 1) / parts - from;
  }
  const auto run = [&file](TPart& p) {
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min<int64_t>(kCrcChunk, p.Length)));
    uint32_t reg = 0xFFFFFFFF;
    while (p.Read < p.Length) {
      const int64_t want = std::min<int64_t>(kCrcChunk, p.Length - p.Read);
      const int64_t n = file.ReadAt(p.At + p.Read, buffer.data(), want);
      if (n <= 0) break;
      reg = UpdateCrc32Register(reg, buffer.data(), static_cast<size_t>(n));
      p.Read += n;
    }
    p.Crc = reg ^ 0xFFFFFFFF;
  };
  if (parts == 1) {
    run(part[0]);
  } else {
    TSvJobGroup group(*pool);
    for (TPart& p : part) group.Add([&run, &p] { run(p); });
    group.Wait();
  }
  uint32_t crc = 0;
  count = 0;
  for (size_t k = 0; k < part.size(); ++k) {
    const TPart& p = part[k];
    crc = k == 0 ? p.Crc : Crc32Combine(crc, p.Crc, static_cast<uint64_t>(p.Read));
    count += p.Read;
    if (p.Read < p.Length) return crc;  // the file ended early
  }
  uint8_t more;
  if (file.ReadAt(start + size, &more, 1) > 0) ++count;
  return crc;
}

// Tells the item's output, when it asks (ISvZipPartSink), of each piece the parallel encoder
// wrote: where its bytes lie in the item's output, what they must inflate to, and the cipher's
// keys around them, so that the archive's check can take the pieces apart.
class TPartTap {
 public:
  TPartTap(TStream* output, int64_t outputStart)
      : FSink(dynamic_cast<ISvZipPartSink*>(output)), FOutput(output), FOutputStart(outputStart) {}
  // The deflated data begins now, encrypted by `encrypter` (null: not encrypted).
  void Begin(TSvZipEncryptingStream* encrypter) {
    FEncrypter = encrypter;
    FStart = FOutput->Position() - FOutputStart;
  }
  TSvDfPieceObserver Observer() {
    if (!FSink) return {};
    return [this](const TSvDfPieceWritten& piece) { Told(piece); };
  }

 private:
  void Told(const TSvDfPieceWritten& piece) {
    TSvZipWrittenPart part;
    part.Start = FStart;
    part.End = FOutput->Position() - FOutputStart;
    part.InputSize = piece.inputSize;
    part.Crc = piece.crc;
    part.Last = piece.last;
    part.Dictionary.assign(piece.dictionary, piece.dictionary + piece.dictionarySize);
    if (FEncrypter) FEncrypter->NotePart(part);
    FStart = part.End;
    FSink->PartWritten(std::move(part));
  }

  ISvZipPartSink* FSink;
  TStream* FOutput;
  int64_t FOutputStart;
  TSvZipEncryptingStream* FEncrypter = nullptr;
  int64_t FStart = 0;
};

}  // namespace

void CompressFileItem(TSvZipArchive* archive, TSvZipItem* item, TStream* output) {
  // Relative names are resolved against the base directory; the process's current directory
  // is never changed.
  const std::u16string path = ExpandFileName(item->DiskFileName(), archive->BaseDirectory());
  // The file is opened first and described from its handle. Only a path that cannot be opened
  // is examined by name: a folder is an entry of its own, a path with nothing there is a file
  // not found, and anything else keeps the reason it could not be opened.
  std::optional<TFileStream> opened;
  try {
    opened.emplace(path, fmOpenRead | fmShareDenyWrite);
  } catch (const EFOpenError&) {
    TSvFileInfo info;
    if (!ReadFileInfo(path, info)) throw ESvFileNotFound();
    if ((info.Attributes & faDirectory) == 0) throw;
    TMemoryStream empty;
    item->SetExternalFileAttributes(info.Attributes);
    item->SetLastModTimeAsDateTime(info.Time);
    CompressItemData(archive, item, output, &empty);
    return;
  }
  TFileStream& source = *opened;
  // The file as it is opened: by identity it must not be the archive itself, and it must be
  // the same (size, modification time) when its last byte has been read.
  TSvFileInfo info;
  TFileState before;
  bool known = false;
  if (!ReadOpenedFileInfo(source, path, info, before, known)) {
    if (!ReadFileInfo(path, info)) throw ESvFileNotFound();
    known = FileStateOf(source, before);
  }
  if (known && archive->IsOwnFile(before.Identity)) throw ESvArchiveItself();
  item->SetExternalFileAttributes(info.Attributes);
  item->SetLastModTimeAsDateTime(info.Time);
  CompressItemData(archive, item, output, &source, static_cast<int32_t>(archive->ThreadLimit()));
  TFileState after;
  if (known && (!FileStateOf(source, after) || after.Size != before.Size ||
                after.ModifiedNs != before.ModifiedNs))
    throw ESvFileChanged();
}

void CompressStreamItem(TSvZipArchive* archive, TSvZipItem* item, TStream* output, TStream* input) {
  item->SetExternalFileAttributes(0);
  item->SetLastModTimeAsDateTime(NowDateTime());
  CompressItemData(archive, item, output, input, static_cast<int32_t>(archive->ThreadLimit()));
}

void CompressItemData(TSvZipArchive* archive, TSvZipItem* item, TStream* output, TStream* input,
                      int32_t threads) {
  const int64_t start = input->Position();
  const int64_t size = Remaining(input);
  item->SetUncompressedSize(size);
  item->SetGeneralPurposeBitFlag(item->GeneralPurposeBitFlag() & kFlagUtf8Name);
  item->ClearCheckData();
  const std::shared_ptr<const TSvZipItemCipher> cipher = archive->ItemCipher();
  // With a cipher that falls to known plaintext, an item with content is always deflated, in
  // dynamic-Huffman blocks only (unless the caller asked for storing).
  const bool hide = cipher && cipher->HidesPlaintext() && size > 0;
  // The item's parallel steps are jobs on the save's pool; an item compressed outside a save
  // gets a pool of its own for the call. A job of a pool compresses its item alone: jobs do
  // not nest.
  std::unique_ptr<TSvThreadPool> ownPool;
  TSvThreadPool* pool = nullptr;
  if (threads > 1 && !TSvThreadPool::InJob()) {
    pool = archive->SavePool();
    if (!pool) {
      ownPool = std::make_unique<TSvThreadPool>(static_cast<unsigned>(threads - 1),
                                                2 * static_cast<size_t>(threads));
      pool = ownPool.get();
    }
  }

  // The traditional encryption header ends with a check byte from the CRC-32 (no data
  // descriptor follows the data, which is the form every reader takes), and the keys that
  // encrypt the data depend on that byte: the CRC-32 is known before the data is encrypted. A
  // small source is read into memory once; a larger one is read twice, and both reads must give
  // the same bytes.
  std::unique_ptr<TMemoryStream> held;
  TStream* source = input;
  uint32_t crc = 0;
  const bool crcFirst = cipher && cipher->NeedsCrcFirst() && size > 0;
  if (crcFirst) {
    if (size <= kHeldInMemory) {
      held = std::make_unique<TMemoryStream>();
      held->SetSize(size);
      uint8_t more;
      if (ReadUpTo(*input, held->Memory(), static_cast<size_t>(size)) != static_cast<size_t>(size) ||
          input->Read(&more, 1) > 0)
        throw ESvFileChanged();
      crc = Crc32Of(held->Memory(), static_cast<size_t>(size));
      source = held.get();
    } else {
      int64_t count = 0;
      auto* file = dynamic_cast<THandleStream*>(input);
      crc = file ? CrcOfRange(*file, start, size, pool, count) : CrcOfRest(*input, count);
      if (count != size) throw ESvFileChanged();
      if (input->Seek(start, TSeekOrigin::Beginning) != start)
        throw EStreamError("The source of an encrypted item cannot be read twice");
    }
  }
  const int64_t sourceStart = source->Position();

  const int64_t outputStart = output->Position();
  std::unique_ptr<TSvZipEncryptingStream> encrypter;
  TStream* sink = output;
  const auto startEncryption = [&] {
    encrypter = cipher->Start(output, crc);
    encrypter->Reserve(*item);
    sink = encrypter.get();
  };
  if (cipher) startEncryption();
  TPartTap parts(output, outputStart);
  const auto deflate = [&] {
    parts.Begin(encrypter.get());
    DeflateItemData(archive, item, sink, source, pool, parts.Observer(), hide);
  };

  if (size > 0) {
    switch (archive->CompressionMethodToUse()) {
      case smStored: StoreItemData(archive, item, sink, source); break;
      case smDeflated: deflate(); break;
      case smBestMethod: {
        // Deflate straight into the output; only when that came out larger than the source is
        // it cut back and the source stored instead, read a second time (encrypted under a
        // header of its own). An item whose plaintext must stay hidden stays deflated: its
        // dynamic blocks cost a fraction of a per cent on data that does not compress.
        deflate();
        const int64_t deflated =
            output->Size() - outputStart - (cipher ? cipher->HeaderSize() : 0);
        if (hide || deflated <= item->UncompressedSize()) break;  // deflating paid

        encrypter.reset();
        output->SetSize(outputStart);
        output->SetPosition(outputStart);
        if (cipher) startEncryption();
        source->SetPosition(sourceStart);
        StoreItemData(archive, item, sink, source);
        break;
      }
    }
  } else {
    item->SetCRC32(0);
    StoreItemData(archive, item, sink, source);
  }
  // What was read is the source only when it was as long as at the start and, where the CRC-32
  // came first, gave the CRC-32 that the encryption header was made with.
  if (item->UncompressedSize() != size || (crcFirst && item->CRC32() != crc))
    throw ESvFileChanged();
  if (encrypter) {
    encrypter->Finish();
    encrypter->Stamp(*item, item->CompressionMethod());
    encrypter.reset();
  }
  item->SetCompressedSize(output->Size() - outputStart);
  item->SetInternalFileAttributes(0);
}

void DeflateItemData(TSvZipArchive* archive, TSvZipItem* item, TStream* output, TStream* input,
                     TSvThreadPool* pool, const TSvDfPieceObserver& observer, bool dynamicOnly) {
  item->SetCompressionMethod(kMethodDeflated);
  TSvDeflateHelper helper;
  helper.SetStreamSize(Remaining(input));
  const uint16_t flag = item->GeneralPurposeBitFlag();
  switch (archive->DeflationOption()) {
    case doNormal: item->SetGeneralPurposeBitFlag(flag); break;
    case doMaximum: item->SetGeneralPurposeBitFlag(flag | kFlagDeflateBit1); break;
    case doFast: item->SetGeneralPurposeBitFlag(flag | kFlagDeflateBit2); break;
    case doSuperFast:
      item->SetGeneralPurposeBitFlag(flag | kFlagDeflateBit1 | kFlagDeflateBit2);
      break;
    case doInvalid: break;
  }
  helper.ApplyPreset(DeflationPreset(archive->DeflationOption()));
  if (dynamicOnly) helper.SetDynamicOnly(true);
  helper.SetOnProgressStep(
      [archive](int32_t percentDone) { archive->DoDeflateProgress(percentDone); });
  if (pool && pool->Workers() > 0 && helper.StreamSize() >= kParallelMinSize) {
    // Pieces as jobs on the pool, written to `output` in order on this thread, so that the
    // cipher over it still sees one stream; each job leases a context.
    item->SetCRC32(DeflateParallel(input, output, &helper, pool, &archive->DeflateContexts(),
                                   static_cast<size_t>(PieceSizeFor(helper.StreamSize(),
                                                                    pool->Workers() + 1)),
                                   observer));
  } else {
    // The encoder's memory is leased for the item: one context per thread, reused.
    const TSvDeflateContextPool::TLease context = archive->DeflateContexts().Acquire();
    item->SetCRC32(Deflate(input, output, &helper, *context));
  }
  item->SetUncompressedSize(helper.NormalSize());
}

char DeflationPreset(TSvZipDeflationOption option) {
  switch (option) {
    case doNormal: return 'n';
    case doMaximum: return 'x';
    case doFast: return 'f';
    case doSuperFast: return 's';
    case doInvalid: break;
  }
  return '0';
}

void StoreItemData(TSvZipArchive* archive, TSvZipItem* item, TStream* output, TStream* input) {
  item->SetCompressionMethod(kMethodStored);
  const int64_t size = Remaining(input);
  uint32_t crc = 0xFFFFFFFF;
  int64_t done = 0;
  int32_t previous = 0;
  int32_t percent = 0;
  bool abort = false;
  uint8_t buffer[kStoreChunk];
  int64_t n;
  while (!abort && (n = input->Read(buffer, kStoreChunk)) > 0) {
    done += n;
    if (archive->OnProgress) {
      // A source that grows while it is read must not report more than complete.
      percent = size > 0 ? std::min(SvDfPercent(done, size), kComplete) : kComplete;
      if (percent != previous) {
        archive->DoStoreProgress(static_cast<uint8_t>(percent), abort, false);
        previous = percent;
      }
    }
    crc = UpdateCrc32Register(crc, buffer, static_cast<size_t>(n));
    output->WriteBuffer(buffer, n);
  }
  item->SetCRC32(crc ^ 0xFFFFFFFF);
  item->SetUncompressedSize(done);
  if (archive->OnProgress && percent < kComplete) {
    bool ignored = false;
    archive->DoStoreProgress(kComplete, ignored, true);
  }
  if (abort) throw ESvUserAbort();
}
