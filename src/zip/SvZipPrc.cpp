// Item compression: the file and stream entries, best-method choice, Deflate and store paths.
#include "zip/SvZipPrc.h"

#include <algorithm>
#include <memory>
#include <system_error>
#include <thread>

#include "archive/SvExcept.h"
#include "archive/SvUtils.h"
#include "deflate/SvDfBase.h"
#include "deflate/SvDfEnc.h"
#include "platform/Crc32.h"
#include "platform/FileSystem.h"
#include "zip/SvDfCryS.h"
#include "zip/SvStoreAhead.h"
#include "zip/SvVMStrm.h"
#include "zip/SvZipFmt.h"

namespace {

constexpr int64_t kStoreChunk = 8192;
constexpr int32_t kComplete = 100;
constexpr int64_t kStoreAheadMinSize = 1 << 20;

// Bytes from the stream's position to its end.
int64_t Remaining(TStream* stream) {
  return std::max<int64_t>(0, stream->Size() - stream->Position());
}

// Whether the stored form of an item is worth writing ahead during its trial: a second core
// must be there to do it, the item large enough that the cipher's pass shows, and the output
// one that can be cut back when the copy is not needed (the writer's own work stream).
bool WorthStoringAhead(int64_t size, TStream* output) {
  return size >= kStoreAheadMinSize && std::thread::hardware_concurrency() > 1 &&
         dynamic_cast<TSvVirtualMemoryStream*>(output) != nullptr;
}

// The store's closing report when the stored copy was written ahead: the copy is complete in
// one step, and an abort asked for there ends the item as it ends a store.
void ReportStoreComplete(TSvZipArchive* archive) {
  if (!archive->OnProgress) return;
  bool abort = false;
  archive->OnProgress(static_cast<uint8_t>(kComplete), abort);
  if (abort) throw ESvUserAbort();
}

}  // namespace

void CompressFileItem(TSvZipArchive* archive, TSvZipItem* item, TStream* output) {
  // Relative names are resolved against the base directory; the process's current directory
  // is never changed.
  const std::u16string path = ExpandFileName(item->DiskFileName(), archive->BaseDirectory());
  TSvFileInfo info;
  if (!ReadFileInfo(path, info)) throw ESvFileNotFound();
  std::unique_ptr<TStream> source;
  if (info.Attributes & faDirectory)
    source = std::make_unique<TMemoryStream>();
  else
    source = std::make_unique<TFileStream>(path, fmOpenRead | fmShareDenyWrite);
  item->SetExternalFileAttributes(info.Attributes);
  item->SetLastModTimeAsDateTime(info.Time);
  CompressItemData(archive, item, output, source.get());
}

void CompressStreamItem(TSvZipArchive* archive, TSvZipItem* item, TStream* output, TStream* input) {
  item->SetExternalFileAttributes(0);
  item->SetLastModTimeAsDateTime(NowDateTime());
  CompressItemData(archive, item, output, input);
}

void CompressItemData(TSvZipArchive* archive, TSvZipItem* item, TStream* output, TStream* input) {
  const int64_t start = input->Position();
  const int64_t size = Remaining(input);
  item->SetUncompressedSize(size);
  item->SetGeneralPurposeBitFlag(item->GeneralPurposeBitFlag() & kFlagUtf8Name);

  const bool encrypt = !archive->Password().empty();
  const int64_t outputStart = output->Position();
  std::unique_ptr<TSvDfEncryptStream> encrypter;
  TStream* sink = output;
  // The check value puts the item's time word into the last two header bytes, which is what
  // readers compare when flag bit 3 is set. As it does not depend on the data, encryption can
  // start before the item has been read.
  const auto startEncryption = [&] {
    encrypter = std::make_unique<TSvDfEncryptStream>(
        output, uint32_t{item->LastModFileTime()} << 16, archive->Password());
    sink = encrypter.get();
  };
  if (encrypt) startEncryption();

  if (size > 0) {
    switch (archive->CompressionMethodToUse()) {
      case smStored: StoreItemData(archive, item, sink, input); break;
      case smDeflated: DeflateItemData(archive, item, sink, input); break;
      case smBestMethod: {
        // Deflate into a scratch stream first; only when that came out larger than the input
        // is the input stored instead, straight into the sink (the same bytes a second
        // scratch stream would hold, without one more pass over them).
        std::unique_ptr<TSvVirtualMemoryStream> trial = NewWorkStream(archive->TempDirectory());
        // A large encrypted item also gets its stored form written ahead while the trial runs.
        std::unique_ptr<TSvStoreAhead> ahead;
        std::unique_ptr<TSvStoreAheadSource> aheadSource;
        if (encrypt && WorthStoringAhead(size, output)) {
          try {
            ahead = std::make_unique<TSvStoreAhead>(sink);
          } catch (const std::system_error&) {
            // No thread to be had: the item is stored after the trial, if at all.
          }
        }
        if (ahead)
          aheadSource = std::make_unique<TSvStoreAheadSource>(input, ahead.get(), trial.get());
        DeflateItemData(archive, item, trial.get(), aheadSource ? aheadSource.get() : input);
        const bool stores = trial->Size() > item->UncompressedSize();
        if (ahead) {
          if (stores && ahead->Active() && ahead->Fed() == item->UncompressedSize()) {
            trial.reset();
            ahead->Finish();
            item->SetCompressionMethod(kMethodStored);
            ReportStoreComplete(archive);
            break;
          }
          // Not needed, or not the whole item: cut the output back to where the header went
          // (which also moves its position back there) and encrypt anew from there.
          ahead->Abandon();
          encrypter.reset();
          output->SetSize(outputStart);
          startEncryption();
        }
        if (stores) {
          trial.reset();
          input->SetPosition(start);
          StoreItemData(archive, item, sink, input);
        } else {
          sink->CopyFrom(*trial, 0);
        }
        break;
      }
    }
  } else {
    item->SetCRC32(0);
    StoreItemData(archive, item, sink, input);
  }
  encrypter.reset();

  item->SetCompressedSize(output->Size());
  item->SetInternalFileAttributes(0);
  if (encrypt)
    item->SetGeneralPurposeBitFlag(item->GeneralPurposeBitFlag() | kFlagEncrypted |
                                   kFlagDataDescriptor);
}

void DeflateItemData(TSvZipArchive* archive, TSvZipItem* item, TStream* output, TStream* input) {
  item->SetCompressionMethod(kMethodDeflated);
  TSvDeflateHelper helper;
  helper.SetStreamSize(Remaining(input));
  const uint16_t flag = item->GeneralPurposeBitFlag();
  char preset = '0';
  switch (archive->DeflationOption()) {
    case doNormal:
      preset = 'n';
      item->SetGeneralPurposeBitFlag(flag);
      break;
    case doMaximum:
      preset = 'x';
      item->SetGeneralPurposeBitFlag(flag | kFlagDeflateBit1);
      break;
    case doFast:
      preset = 'f';
      item->SetGeneralPurposeBitFlag(flag | kFlagDeflateBit2);
      break;
    case doSuperFast:
      preset = 's';
      item->SetGeneralPurposeBitFlag(flag | kFlagDeflateBit1 | kFlagDeflateBit2);
      break;
    case doInvalid: break;
  }
  helper.ApplyPreset(preset);
  helper.SetOnProgressStep(
      [archive](int32_t percentDone) { archive->DoDeflateProgress(percentDone); });
  item->SetCRC32(Deflate(input, output, &helper));
  item->SetUncompressedSize(helper.NormalSize());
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
        archive->OnProgress(static_cast<uint8_t>(percent), abort);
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
    archive->OnProgress(kComplete, ignored);
  }
  if (abort) throw ESvUserAbort();
}
