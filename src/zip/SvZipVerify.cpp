// Reading written entries back: local header, decryption, zlib's inflate, CRC-32 and size.
#include "zip/SvZipVerify.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

#include "archive/SvExcept.h"
#include "platform/Text.h"
#include "zip/SvDfCryS.h"
#include "zip/SvLeBytes.h"
#include "zip/SvZipFmt.h"

namespace {

// Entries are taken from the queue up to this much data at a time, and read, decrypted and
// inflated in batches of this size.
constexpr int64_t kBatch = 1 << 20;
// Batches in flight between the two sides at most: one being filled, one being inflated, one
// waiting.
constexpr size_t kMaxBatches = 3;
constexpr size_t kInflated = 256 * 1024;
constexpr int64_t kCheckpoint = kSvZipCipherCheckpointBytes;
// The local header is read with this much room for its extra fields and the encryption header
// in one read; longer ones take a second read.
constexpr int64_t kHeaderSlack = 512;

// zlib's inflate over raw Deflate streams, its state freed on every exit.
class TInflater {
 public:
  TInflater() { FOk = inflateInit2(&FZ, -MAX_WBITS) == Z_OK; }
  ~TInflater() {
    if (FOk) inflateEnd(&FZ);
  }
  TInflater(const TInflater&) = delete;
  TInflater& operator=(const TInflater&) = delete;
  // Ready for the next stream.
  bool Reset() { return FOk && inflateReset(&FZ) == Z_OK; }
  z_stream& Z() { return FZ; }

 private:
  z_stream FZ{};
  bool FOk = false;
};

}  // namespace

// What the inflating side needs of an entry whose header the reading side checked.
struct TSvZipVerifier::TEntry {
  std::u16string Name;
  uint16_t Method = 0;
  uint32_t Crc = 0;
  int64_t UncompressedSize = 0;
  int64_t DataLength = 0;  // bytes of data, the encryption header not counted
  bool Skip = false;       // a method we do not write: only its header is checked
};

// Decrypted data of one or more entries, and which bytes are whose.
struct TSvZipVerifier::TBatch {
  struct TRun {
    std::shared_ptr<const TEntry> Entry;
    size_t Index;  // the entry's place among those the reading side took with it
    int64_t At;    // offset in the entry's data
    int64_t Count;
    size_t Buffer;  // offset in Data
  };
  std::vector<uint8_t> Data = std::vector<uint8_t>(kBatch);
  std::vector<TRun> Runs;
};

// The inflating side: zlib, and what the entry being inflated gave so far.
class TSvZipVerifier::TInflateSide {
 public:
  // The faulty entry and the fault, if any.
  std::optional<std::pair<std::u16string, std::string>> Take(const TBatch& batch) {
    for (const TBatch::TRun& run : batch.Runs) {
      const TEntry& e = *run.Entry;
      if (e.Skip) continue;
      std::optional<std::string> fault;
      if (run.At == 0) fault = Start(e);
      if (!fault) fault = Feed(e, batch.Data.data() + run.Buffer, run.Count);
      if (!fault && run.At + run.Count == e.DataLength) fault = End(e);
      if (fault) return std::make_pair(e.Name, *fault);
    }
    return std::nullopt;
  }

 private:
  std::optional<std::string> Start(const TEntry& e) {
    FCrc = crc32_z(0, Z_NULL, 0);
    FProduced = 0;
    FEnded = false;
    if (e.Method == kMethodDeflated && !FInflater.Reset()) return "zlib could not start";
    return std::nullopt;
  }

  // CRC-32 and size of a stored entry; zlib's inflate, then CRC-32 and size of a deflated one.
  std::optional<std::string> Feed(const TEntry& e, const uint8_t* data, int64_t count) {
    if (e.Method == kMethodStored) {
      FCrc = crc32_z(FCrc, data, static_cast<size_t>(count));
      FProduced += count;
      return std::nullopt;
    }
    if (count == 0) return std::nullopt;
    if (FEnded) return "bytes follow the end of its Deflate stream";
    z_stream& z = FInflater.Z();
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(count);
    do {
      z.next_out = FOut.data();
      z.avail_out = static_cast<uInt>(FOut.size());
      const int rc = inflate(&z, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
        return std::string("its data is no valid Deflate stream (zlib: ") +
               (z.msg ? z.msg : "error " + std::to_string(rc)) + ")";
      const size_t got = FOut.size() - z.avail_out;
      FCrc = crc32_z(FCrc, FOut.data(), got);
      FProduced += static_cast<int64_t>(got);
      if (rc == Z_STREAM_END) {
        FEnded = true;
        if (z.avail_in != 0) return "bytes follow the end of its Deflate stream";
        break;
      }
      if (rc == Z_BUF_ERROR && z.avail_in == 0) break;
    } while (z.avail_in > 0 || z.avail_out == 0);
    return std::nullopt;
  }

  std::optional<std::string> End(const TEntry& e) {
    if (e.Method == kMethodDeflated && !FEnded) return "its Deflate stream ends early";
    if (static_cast<uint32_t>(FCrc) != e.Crc) return "its data does not give its CRC-32";
    if (FProduced != e.UncompressedSize) return "its data does not give its size";
    return std::nullopt;
  }

  TInflater FInflater;
  std::vector<uint8_t> FOut = std::vector<uint8_t>(kInflated);
  uLong FCrc = 0;
  int64_t FProduced = 0;
  bool FEnded = false;
};

TSvZipVerifier::TSvZipVerifier(THandleStream& file, std::string shownName, std::string password)
    : FFile(&file),
      FShownName(std::move(shownName)),
      FPassword(std::move(password)),
      FInflate(std::make_unique<TInflateSide>()) {
  FReader = std::thread([this] { ReadLoop(); });
  FInflater = std::thread([this] { InflateLoop(); });
}

TSvZipVerifier::TSvZipVerifier(TStream& stream, std::string shownName, std::string password)
    : FStream(&stream),
      FShownName(std::move(shownName)),
      FPassword(std::move(password)),
      FInflate(std::make_unique<TInflateSide>()) {}

TSvZipVerifier::~TSvZipVerifier() {
  if (!FReader.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(FLock);
    FClosing = true;
    FStopping = true;
    FQueue.clear();
    FQueuedBytes = 0;
  }
  FChanged.notify_all();
  FReader.join();
  FInflater.join();
}

void TSvZipVerifier::Add(TSvZipItem& item) {
  TExpected e{item.RelativeOffset(),
              item.RawFileName(),
              item.FileName(),
              item.GeneralPurposeBitFlag(),
              item.CompressionMethod(),
              item.LastModFileTime(),
              item.CRC32(),
              item.CompressedSize(),
              item.UncompressedSize(),
              item.TakeCipherCheckpoints()};
  {
    std::lock_guard<std::mutex> lock(FLock);
    if (FFailure) return;  // the archive is lost already; nothing more to learn
    FQueuedBytes += e.CompressedSize;
    FQueue.push_back(std::move(e));
    if (FQueuedBytes < kBatch) return;  // the reading side waits for a batch
  }
  FChanged.notify_all();
}

void TSvZipVerifier::Finish() {
  if (FReader.joinable()) {
    {
      std::lock_guard<std::mutex> lock(FLock);
      FClosing = true;
    }
    FChanged.notify_all();
    FReader.join();
    FInflater.join();
  } else if (FStream) {
    const int64_t position = FStream->Position();
    if (!FQueue.empty()) ReadEntries(FQueue);
    FQueue.clear();
    FStream->SetPosition(position);
  }
  if (FFailure) throw ESvZipVerifyFailed(FShownName, U16ToUtf8(FFailure->first), FFailure->second);
}

void TSvZipVerifier::ReadLoop() {
  std::unique_lock<std::mutex> lock(FLock);
  for (;;) {
    // Entries are taken a batch at a time: small ones decrypt together only when there are
    // enough of them.
    FChanged.wait(lock, [this] { return FClosing || FQueuedBytes >= kBatch; });
    if (FQueue.empty()) break;  // closing with everything read
    std::deque<TExpected> entries;
    int64_t taken = 0;
    do {
      taken += FQueue.front().CompressedSize;
      entries.push_back(std::move(FQueue.front()));
      FQueue.pop_front();
    } while (!FQueue.empty() && taken < kBatch);
    FQueuedBytes -= taken;
    lock.unlock();
    bool ok = false;
    try {
      ok = ReadEntries(entries);
    } catch (const std::exception& error) {
      Fail(entries.front().Name, error.what());
    }
    lock.lock();
    if (!ok) {
      FQueue.clear();
      FQueuedBytes = 0;
    }
  }
  FReadDone = true;
  lock.unlock();
  FChanged.notify_all();
}

void TSvZipVerifier::InflateLoop() {
  std::unique_lock<std::mutex> lock(FLock);
  for (;;) {
    FChanged.wait(lock, [this] { return FStopping || FFailure || !FFull.empty() || FReadDone; });
    if (FStopping || FFailure || FFull.empty()) break;
    std::unique_ptr<TBatch> batch = std::move(FFull.front());
    FFull.pop_front();
    lock.unlock();
    auto fault = FInflate->Take(*batch);
    lock.lock();
    if (fault && !FFailure) FFailure = std::move(fault);
    FFree.push_back(std::move(batch));
    FChanged.notify_all();
  }
  FFull.clear();
  lock.unlock();
  FChanged.notify_all();
}

std::unique_ptr<TSvZipVerifier::TBatch> TSvZipVerifier::FreeBatch() {
  std::unique_lock<std::mutex> lock(FLock);
  FChanged.wait(
      lock, [this] { return FStopping || FFailure || !FFree.empty() || FBatches < kMaxBatches; });
  if (FStopping || FFailure) return nullptr;
  std::unique_ptr<TBatch> batch;
  if (!FFree.empty()) {
    batch = std::move(FFree.back());
    FFree.pop_back();
  } else {
    batch = std::make_unique<TBatch>();
    ++FBatches;
  }
  batch->Runs.clear();
  return batch;
}

bool TSvZipVerifier::Hand(std::unique_ptr<TBatch> batch) {
  if (!FReader.joinable()) {
    // One thread: the batch is inflated at once, and is the next one to fill.
    auto fault = FInflate->Take(*batch);
    if (fault) FFailure = std::move(fault);
    FFree.push_back(std::move(batch));
    return !fault;
  }
  {
    std::lock_guard<std::mutex> lock(FLock);
    if (FStopping || FFailure) return false;
    FFull.push_back(std::move(batch));
  }
  FChanged.notify_all();
  return true;
}

void TSvZipVerifier::Fail(const std::u16string& name, std::string fault) {
  {
    std::lock_guard<std::mutex> lock(FLock);
    if (!FFailure) FFailure.emplace(name, std::move(fault));
  }
  FChanged.notify_all();
}

int64_t TSvZipVerifier::ReadAt(int64_t offset, void* buffer, int64_t count) {
  if (FFile) return FFile->ReadAt(offset, buffer, count);
  FStream->SetPosition(offset);
  return static_cast<int64_t>(ReadUpTo(*FStream, buffer, static_cast<size_t>(count)));
}

namespace {

// An entry on the reading side: where its data lies and the cipher's keys where its next byte
// is decrypted.
struct TReading {
  int64_t DataAt = 0;  // file offset of the data (after the encryption header)
  bool Encrypted = false;
  bool Checkpointed = false;  // the noted keys fit the data: runs may start at them
  TSvZipCipherKeys Keys;      // the keys after the last byte decrypted so far
  int64_t Fed = 0;            // data bytes put into batches so far
};

// The local header of an entry against what the central directory holds; on success `r` knows
// where the data lies and, for an encrypted entry, holds the keys after the encryption header.
template <typename TExpected, typename TEntry, typename TRead>
std::optional<std::string> BeginEntry(const TExpected& e, TEntry& entry, TReading& reading,
                                      const std::string& password, TRead&& readAt) {
  std::vector<uint8_t> head(kLocalFileHeaderSize + e.RawName.size() + kHeaderSlack);
  int64_t got = readAt(e.Offset, head.data(), static_cast<int64_t>(head.size()));
  if (got < static_cast<int64_t>(kLocalFileHeaderSize)) return "its local header is cut short";
  TSvLeReader r(head.data(), kLocalFileHeaderSize);
  uint32_t signature = 0, crc = 0, compressed32 = 0, uncompressed32 = 0;
  uint16_t version = 0, flag = 0, method = 0, time = 0, date = 0, nameLength = 0, extraLength = 0;
  r.U32(signature);
  r.U16(version);
  r.U16(flag);
  r.U16(method);
  r.U16(time);
  r.U16(date);
  r.U32(crc);
  r.U32(compressed32);
  r.U32(uncompressed32);
  r.U16(nameLength);
  r.U16(extraLength);
  if (signature != kLocalFileHeaderSignature) return "no local header at its offset";
  if (flag != e.Flag || method != e.Method || time != e.Time)
    return "its local header differs from its central header";
  const int64_t headerEnd = static_cast<int64_t>(kLocalFileHeaderSize) + nameLength + extraLength;
  // The header with the encryption header after it, when the first read did not reach that far.
  const int64_t wanted = headerEnd + kEncryptionHeaderSize;
  if (got < wanted) {
    head.resize(static_cast<size_t>(wanted));
    got += readAt(e.Offset + got, head.data() + got, wanted - got);
  }
  if (got < headerEnd) return "its local header is cut short";
  const uint8_t* variable = head.data() + kLocalFileHeaderSize;
  if (std::string(variable, variable + nameLength) != e.RawName)
    return "its local header holds another name";
  int64_t compressed = compressed32, uncompressed = uncompressed32;
  TSvLeReader extra(variable + nameLength, extraLength);
  uint16_t id = 0, size = 0;
  while (extra.U16(id) && extra.U16(size)) {
    if (id == kExtraZip64) {
      uint64_t v = 0;
      if (uncompressed32 == kEscape32 && extra.U64(v)) uncompressed = static_cast<int64_t>(v);
      if (compressed32 == kEscape32 && extra.U64(v)) compressed = static_cast<int64_t>(v);
      break;
    }
    extra.Skip(size);
  }
  const bool descriptor = (flag & kFlagDataDescriptor) != 0;
  if (!descriptor &&
      (crc != e.Crc || compressed != e.CompressedSize || uncompressed != e.UncompressedSize))
    return "its local header gives another CRC-32 or size";
  reading.DataAt = e.Offset + headerEnd;
  entry.DataLength = e.CompressedSize;
  if (method != kMethodStored && method != kMethodDeflated) {
    entry.Skip = true;  // not ours
    return std::nullopt;
  }
  reading.Encrypted = (flag & kFlagEncrypted) != 0;
  if (!reading.Encrypted) return std::nullopt;
  if (password.empty()) return "it is encrypted, but the archive has no password";
  if (entry.DataLength < kEncryptionHeaderSize || got < wanted)
    return "its encryption header is cut short";
  uint8_t header[kEncryptionHeaderSize];
  std::copy_n(head.data() + headerEnd, kEncryptionHeaderSize, header);
  const uint8_t check =
      descriptor ? static_cast<uint8_t>(time >> 8) : static_cast<uint8_t>(e.Crc >> 24);
  TSvZipDecryptEngine cipher;
  if (!cipher.Start(header, password, check)) return "its encryption header does not check";
  reading.Keys = cipher.Keys();
  reading.DataAt += kEncryptionHeaderSize;
  entry.DataLength -= kEncryptionHeaderSize;
  reading.Checkpointed =
      static_cast<int64_t>(e.Checkpoints.size()) == entry.DataLength / kCheckpoint;
  return std::nullopt;
}

}  // namespace

bool TSvZipVerifier::ReadEntries(std::deque<TExpected>& expected) {
  auto readAt = [this](int64_t offset, void* buffer, int64_t count) {
    return ReadAt(offset, buffer, count);
  };
  const size_t n = expected.size();
  std::vector<std::shared_ptr<TEntry>> entries(n);
  std::vector<TReading> reading(n);
  for (size_t i = 0; i < n; ++i) {
    const TExpected& e = expected[i];
    entries[i] = std::make_shared<TEntry>();
    TEntry& entry = *entries[i];
    entry.Name = e.Name;
    entry.Method = e.Method;
    entry.Crc = e.Crc;
    entry.UncompressedSize = e.UncompressedSize;
    std::optional<std::string> fault;
    try {
      fault = BeginEntry(e, entry, reading[i], FPassword, readAt);
    } catch (const std::exception& error) {
      fault = error.what();
    }
    if (fault) {
      Fail(e.Name, *fault);
      return false;
    }
  }

  std::vector<TSvZipDecodeRun> decode;
  std::vector<size_t> decoded;  // for each entry of `decode`, its run
  size_t next = 0;              // the first entry not yet put into batches to its end
  while (next < n) {
    std::unique_ptr<TBatch> batch = FreeBatch();
    if (!batch) return false;
    std::vector<TBatch::TRun>& runs = batch->Runs;
    uint8_t* data = batch->Data.data();

    // ---- Plan: the data of the entries from `next` on, cut at checkpoints, up to a batch.
    int64_t used = 0;
    for (; next < n && used < kBatch; ++next) {
      TReading& r = reading[next];
      const TEntry& entry = *entries[next];
      if (entry.Skip) {
        runs.push_back({entries[next], next, 0, 0, static_cast<size_t>(used)});
        continue;
      }
      do {
        int64_t end = std::min(entry.DataLength, r.Fed + (kBatch - used));
        if (r.Checkpointed) end = std::min(end, (r.Fed / kCheckpoint + 1) * kCheckpoint);
        runs.push_back({entries[next], next, r.Fed, end - r.Fed, static_cast<size_t>(used)});
        used += end - r.Fed;
        r.Fed = end;
      } while (r.Fed < entry.DataLength && used < kBatch);
      if (r.Fed < entry.DataLength) break;  // it goes on in the next batch
    }

    // ---- Read: each entry's runs lie one after the other in the file and in the buffer.
    for (size_t k = 0; k < runs.size();) {
      size_t last = k;
      while (last + 1 < runs.size() && runs[last + 1].Index == runs[k].Index) ++last;
      const int64_t count = runs[last].At + runs[last].Count - runs[k].At;
      if (count > 0) {
        const int64_t at = reading[runs[k].Index].DataAt + runs[k].At;
        int64_t got = 0;
        try {
          got = ReadAt(at, data + runs[k].Buffer, count);
        } catch (const std::exception& error) {
          Fail(runs[k].Entry->Name, error.what());
          return false;
        }
        if (got != count) {
          Fail(runs[k].Entry->Name, "its data is cut short");
          return false;
        }
      }
      k = last + 1;
    }

    // ---- Decrypt: every run from the keys at its start, all runs together.
    decode.clear();
    decoded.clear();
    for (size_t k = 0; k < runs.size(); ++k) {
      const TBatch::TRun& run = runs[k];
      const TReading& r = reading[run.Index];
      if (!r.Encrypted || run.Count == 0) continue;
      // A run starts either where the entry's decryption stopped, or at a checkpoint.
      TSvZipCipherKeys keys = r.Keys;
      if (r.Checkpointed && run.At > 0 && run.At % kCheckpoint == 0)
        keys = expected[run.Index].Checkpoints[static_cast<size_t>(run.At / kCheckpoint) - 1];
      decode.push_back({keys, data + run.Buffer, static_cast<size_t>(run.Count)});
      decoded.push_back(k);
    }
    DecodeRuns(decode.data(), decode.size());
    for (size_t k = 0; k < decode.size(); ++k) {
      const TBatch::TRun& run = runs[decoded[k]];
      TReading& r = reading[run.Index];
      const int64_t end = run.At + run.Count;
      // Where a checkpoint was noted, decrypting up to it must reach its keys: this ties the
      // runs of an entry into one chain from its encryption header.
      if (r.Checkpointed && end % kCheckpoint == 0 &&
          decode[k].Keys !=
              expected[run.Index].Checkpoints[static_cast<size_t>(end / kCheckpoint) - 1]) {
        Fail(run.Entry->Name, "its encrypted data does not decrypt as one stream");
        return false;
      }
      r.Keys = decode[k].Keys;
    }

    if (!Hand(std::move(batch))) return false;
  }
  return true;
}
