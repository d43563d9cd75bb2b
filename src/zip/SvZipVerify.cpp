// Reading written entries back: local header, decryption, zlib's inflate, CRC-32 and size.
#include "zip/SvZipVerify.h"

#include <zlib.h>

#include <algorithm>
#include <system_error>
#include <vector>

#include "archive/SvExcept.h"
#include "platform/Text.h"
#include "zip/SvDfCryS.h"
#include "zip/SvLeBytes.h"
#include "zip/SvZipFmt.h"

namespace {

// Entries are read, decrypted and inflated in batches of this size: enough runs between
// checkpoints, or small entries, to fill the SIMD lanes of the decryption.
constexpr int64_t kBatch = 2 << 20;
// ... and at most this many entries: what the check holds per entry (names, keys, state) stays
// a few MiB when the entries are tiny, instead of growing with the bytes that fill a batch.
constexpr size_t kBatchEntries = 2048;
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

// What the inflating side needs of an entry. The reading side sets the expected values before
// it hands on the entry's last run; the fault is the inflating side's own.
struct TSvZipVerifier::TEntry {
  std::u16string Name;
  uint16_t Method = 0;
  bool Skip = false;  // a method we do not write: only its header is checked
  uint32_t Crc = 0;
  int64_t UncompressedSize = 0;
  std::optional<std::string> Fault;  // told with the entry's last run
};

// An entry on the reading side: where its data lies, the cipher's keys where its next byte is
// decrypted, and how far it went into batches. An entry being written is shared with the
// writer's thread, which notes under the lock how much of it may be read.
struct TSvZipVerifier::TReading {
  std::shared_ptr<TEntry> Entry = std::make_shared<TEntry>();
  const TSvZipItem* Item = nullptr;
  bool Added = false;      // its headers are checked and its size is known
  int64_t DataAt = 0;      // file offset of the data, after the encryption header
  int64_t DataLength = 0;  // bytes of data, the encryption header not counted (once added)
  bool Encrypted = false;
  bool HeaderRead = false;  // Keys started from the encryption header
  TSvZipCipherKeys HeaderKeys;
  TSvZipCipherKeys Keys;  // the keys after the last byte decrypted so far
  std::vector<TSvZipCipherKeys> Checkpoints;
  bool Checkpointed = false;         // runs may start at the checkpoints
  int64_t Fed = 0;                   // data bytes put into batches so far
  int64_t Available = 0;             // data bytes that may go into batches while it is written
  bool Done = false;                 // its last run is handed on
  std::optional<std::string> Fault;  // found while it was written; told once it is added
  // ---- Noted by the writer's thread, under the lock.
  int64_t NotedBytes = 0;  // data bytes in the file up to the last checkpoint (if encrypted)
  std::vector<TSvZipCipherKeys> Noted;
  bool Discarded = false;
};

// Decrypted data of one or more entries, and which bytes are whose.
struct TSvZipVerifier::TBatch {
  struct TRun {
    std::shared_ptr<TEntry> Entry;
    TReading* Reading;  // for the reading side only
    int64_t At;         // offset in the entry's data
    int64_t Count;
    size_t Buffer;  // offset in Data
    bool Last;      // the entry ends here
  };
  std::vector<uint8_t> Data = std::vector<uint8_t>(kBatch);
  std::vector<TRun> Runs;
  uint64_t Seq = 0;  // its place among the batches handed on, from 1
};

// One entry's inflation under way: zlib, its output, and what the entry gave so far. It goes
// from batch to batch with an entry whose data goes on in the next one.
struct TSvZipVerifier::TInflateState {
  TInflater Zlib;
  std::vector<uint8_t> Out = std::vector<uint8_t>(kInflated);
  uLong Crc = 0;
  int64_t Produced = 0;
  bool Ended = false;
};

// An inflating side: takes batches and inflates their runs. One side alone takes every batch in
// order; several sides take batches as they come, and the state of an entry that goes on from
// one batch into the next passes through the verifier (`verifier`) from the side that had the
// one batch to the side that has the next.
class TSvZipVerifier::TInflateSide {
 public:
  explicit TInflateSide(TSvZipVerifier* verifier = nullptr) : FVerifier(verifier) {}

  // The faulty entry and the fault, if one ended in this batch.
  std::optional<std::pair<std::u16string, std::string>> Take(const TBatch& batch) {
    // Only the first entry can go on from the batch before, and only the last into the next.
    std::unique_ptr<TInflateState> carried;
    const TEntry* carriedEntry = nullptr;
    for (size_t k = 0; k < batch.Runs.size(); ++k) {
      const TBatch::TRun& run = batch.Runs[k];
      TEntry& e = *run.Entry;
      if (FVerifier && k == 0 && run.At > 0) {
        carried = FVerifier->TakeCarried(batch.Seq, run.Entry.get());
        carriedEntry = &e;
        if (!carried && !e.Skip && !e.Fault)
          e.Fault = "its data was not followed from one batch into the next";
      }
      TInflateState* state = carried && &e == carriedEntry ? carried.get() : FOwn.get();
      if (!e.Skip && !e.Fault) {
        std::optional<std::string> fault;
        if (run.At == 0) fault = Start(e, *state);
        if (!fault) fault = Feed(e, *state, batch.Data.data() + run.Buffer, run.Count);
        if (!fault && run.Last) fault = End(e, *state);
        if (fault) e.Fault = std::move(fault);
      }
      if (run.Last && e.Fault) return std::make_pair(e.Name, *e.Fault);
    }
    if (FVerifier) {
      // The last entry goes on in the next batch: its state goes with it.
      std::shared_ptr<TEntry> going;
      std::unique_ptr<TInflateState> state;
      if (!batch.Runs.empty() && !batch.Runs.back().Last) {
        going = batch.Runs.back().Entry;
        if (carried && going.get() == carriedEntry) {
          state = std::move(carried);
        } else {
          state = std::move(FOwn);
          FOwn = carried ? std::move(carried) : std::make_unique<TInflateState>();
        }
      }
      FVerifier->PutCarried(batch.Seq, std::move(going), std::move(state));
    }
    return std::nullopt;
  }

 private:
  static std::optional<std::string> Start(const TEntry& e, TInflateState& s) {
    s.Crc = crc32_z(0, Z_NULL, 0);
    s.Produced = 0;
    s.Ended = false;
    if (e.Method == kMethodDeflated && !s.Zlib.Reset()) return "zlib could not start";
    return std::nullopt;
  }

  // CRC-32 and size of a stored entry; zlib's inflate, then CRC-32 and size of a deflated one.
  static std::optional<std::string> Feed(const TEntry& e, TInflateState& s, const uint8_t* data,
                                         int64_t count) {
    if (e.Method == kMethodStored) {
      s.Crc = crc32_z(s.Crc, data, static_cast<size_t>(count));
      s.Produced += count;
      return std::nullopt;
    }
    if (count == 0) return std::nullopt;
    if (s.Ended) return "bytes follow the end of its Deflate stream";
    z_stream& z = s.Zlib.Z();
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(count);
    do {
      z.next_out = s.Out.data();
      z.avail_out = static_cast<uInt>(s.Out.size());
      const int rc = inflate(&z, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
        return std::string("its data is no valid Deflate stream (zlib: ") +
               (z.msg ? z.msg : "error " + std::to_string(rc)) + ")";
      const size_t got = s.Out.size() - z.avail_out;
      s.Crc = crc32_z(s.Crc, s.Out.data(), got);
      s.Produced += static_cast<int64_t>(got);
      if (rc == Z_STREAM_END) {
        s.Ended = true;
        if (z.avail_in != 0) return "bytes follow the end of its Deflate stream";
        break;
      }
      if (rc == Z_BUF_ERROR && z.avail_in == 0) break;
    } while (z.avail_in > 0 || z.avail_out == 0);
    return std::nullopt;
  }

  static std::optional<std::string> End(const TEntry& e, const TInflateState& s) {
    if (e.Method == kMethodDeflated && !s.Ended) return "its Deflate stream ends early";
    if (static_cast<uint32_t>(s.Crc) != e.Crc) return "its data does not give its CRC-32";
    if (s.Produced != e.UncompressedSize) return "its data does not give its size";
    return std::nullopt;
  }

  TSvZipVerifier* FVerifier;
  std::unique_ptr<TInflateState> FOwn = std::make_unique<TInflateState>();
};

TSvZipVerifier::TSvZipVerifier(THandleStream& file, std::string shownName, std::string password,
                               unsigned inflaters)
    : FFile(&file),
      FShownName(std::move(shownName)),
      FPassword(std::move(password)),
      FInflate(std::make_unique<TInflateSide>()),
      FMaxBatches(std::max(1u, inflaters) + 1) {
  // Threads the system refuses are done without: fewer inflating threads, or, without any, no
  // thread at all and the check at Finish on the caller's thread.
  try {
    FReader = std::thread([this] { ReadLoop(); });
    for (unsigned k = 0; k < std::max(1u, inflaters); ++k)
      FInflaters.emplace_back([this] { InflateLoop(); });
  } catch (const std::system_error&) {
    if (FInflaters.empty() && FReader.joinable()) {
      {
        std::lock_guard<std::mutex> lock(FLock);
        FStopping = true;
      }
      FChanged.notify_all();
      FReader.join();
      std::lock_guard<std::mutex> lock(FLock);
      FStopping = false;
      FReadDone = false;
    }
  }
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
  for (std::thread& t : FInflaters) t.join();
}

void TSvZipVerifier::Add(TSvZipItem& item) {
  TExpected e{&item,
              item.RelativeOffset(),
              item.RawFileName(),
              item.FileName(),
              item.GeneralPurposeBitFlag(),
              item.CompressionMethod(),
              item.LastModFileTime(),
              item.CRC32(),
              item.CompressedSize(),
              item.UncompressedSize(),
              item.TakeCipherCheckpoints(),
              nullptr};
  {
    std::lock_guard<std::mutex> lock(FLock);
    if (FFailure) return;  // the archive is lost already; nothing more to learn
    // The entry being written is this one only if it was begun for this item; the reading side
    // also checks that its data lies where the headers say.
    if (FWriting && FWriting->Item == &item) e.Written = std::move(FWriting);
    if (FWriting) FWriting->Discarded = true;
    FWriting.reset();
    FQueuedBytes += e.CompressedSize;
    FQueue.push_back(std::move(e));
    // The reader waits for a batch.
    if (FQueuedBytes < kBatch && FQueue.size() < kBatchEntries && !FQueue.back().Written) return;
  }
  FChanged.notify_all();
}

void TSvZipVerifier::BeginWritten(const TSvZipItem& item, int64_t fileAt, uint16_t method,
                                  bool encrypted) {
  if (!FReader.joinable()) return;
  auto writing = std::make_shared<TReading>();
  writing->Item = &item;
  writing->Entry->Name = item.FileName();
  writing->Entry->Method = method;
  writing->Encrypted = encrypted;
  writing->DataAt = fileAt + (encrypted ? kEncryptionHeaderSize : 0);
  std::lock_guard<std::mutex> lock(FLock);
  if (FWriting) FWriting->Discarded = true;
  FWriting = std::move(writing);
}

void TSvZipVerifier::Written(int64_t bytes) {
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(FLock);
    if (!FWriting || FWriting->Encrypted) return;  // encrypted: as far as its checkpoints
    const int64_t before = FWriting->NotedBytes;
    FWriting->NotedBytes = std::max(before, bytes);
    wake = FWriting->NotedBytes / kBatch != before / kBatch;
  }
  if (wake) FChanged.notify_all();
}

void TSvZipVerifier::Checkpoint(int64_t dataBytes, const TSvZipCipherKeys& keys) {
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(FLock);
    if (!FWriting || !FWriting->Encrypted) return;
    std::vector<TSvZipCipherKeys>& noted = FWriting->Noted;
    // Checkpoints come in order, each after the last; any other is no use.
    if (dataBytes != static_cast<int64_t>(noted.size() + 1) * kCheckpoint) {
      FWriting->Discarded = true;
      FWriting.reset();
      return;
    }
    noted.push_back(keys);
    const int64_t before = FWriting->NotedBytes;
    FWriting->NotedBytes = dataBytes;
    wake = dataBytes / kBatch != before / kBatch;
  }
  if (wake) FChanged.notify_all();
}

void TSvZipVerifier::DiscardWritten() {
  std::lock_guard<std::mutex> lock(FLock);
  if (FWriting) FWriting->Discarded = true;
  FWriting.reset();
}

void TSvZipVerifier::Finish() {
  if (FReader.joinable()) {
    {
      std::lock_guard<std::mutex> lock(FLock);
      FClosing = true;
      if (FWriting) FWriting->Discarded = true;  // never added
      FWriting.reset();
    }
    FChanged.notify_all();
    FReader.join();
    for (std::thread& t : FInflaters) t.join();
  } else {
    const int64_t position = FStream ? FStream->Position() : 0;
    TWork work;
    try {
      if (TakeAdded(FQueue, nullptr, work)) ReadWork(work, true);
    } catch (const std::exception& error) {
      Fail(work.empty() ? std::u16string() : work.front()->Entry->Name, error.what());
    }
    FQueue.clear();
    if (FStream) FStream->SetPosition(position);
  }
  if (FFailure) throw ESvZipVerifyFailed(FShownName, U16ToUtf8(FFailure->first), FFailure->second);
}

int64_t TSvZipVerifier::Ready(const TWork& work) const {
  int64_t ready = FQueuedBytes;
  bool writingSeen = false;
  for (const std::shared_ptr<TReading>& r : work) {
    if (r->Added)
      ready += r->DataLength - r->Fed;
    else if (!r->Discarded && !r->Fault)
      ready += std::max<int64_t>(0, r->NotedBytes - r->Fed);
    writingSeen = writingSeen || r == FWriting;
  }
  if (FWriting && !writingSeen) ready += FWriting->NotedBytes;
  return ready;
}

size_t TSvZipVerifier::Added(const TWork& work) {
  return static_cast<size_t>(
      std::count_if(work.begin(), work.end(), [](const auto& r) { return r->Added; }));
}

void TSvZipVerifier::ReadLoop() {
  TWork work;  // added entries in order, then the entry being written
  std::unique_lock<std::mutex> lock(FLock);
  for (;;) {
    // Work is taken a batch at a time: small entries decrypt together only when there are
    // enough of them, and an entry being written is read as its checkpoints come.
    FChanged.wait(lock, [&] {
      return FStopping || FFailure || FClosing || Ready(work) >= kBatch ||
             FQueue.size() + Added(work) >= kBatchEntries;
    });
    if (FStopping || FFailure) break;
    const bool closing = FClosing;
    std::deque<TExpected> added;
    added.swap(FQueue);
    FQueuedBytes = 0;
    // What the writer noted of the entry being written since; one it gave up is dropped.
    if (!work.empty() && !work.back()->Added && work.back()->Discarded) work.pop_back();
    std::shared_ptr<TReading> writing = FWriting;
    for (const std::shared_ptr<TReading>& r : {work.empty() ? nullptr : work.back(), writing}) {
      if (!r || r->Added || r->Discarded) continue;
      r->Available = r->NotedBytes;
      const auto known = static_cast<std::ptrdiff_t>(r->Checkpoints.size());
      r->Checkpoints.insert(r->Checkpoints.end(), r->Noted.begin() + known, r->Noted.end());
    }
    for (TExpected& e : added) {
      if (!e.Written) continue;
      if (e.Written->Discarded) {
        e.Written.reset();
        continue;
      }
      // Every key noted while it was written, to hold against those the item carries.
      TReading& r = *e.Written;
      const auto known = static_cast<std::ptrdiff_t>(r.Checkpoints.size());
      r.Checkpoints.insert(r.Checkpoints.end(), r.Noted.begin() + known, r.Noted.end());
    }
    lock.unlock();
    bool ok = false;
    try {
      ok = TakeAdded(added, writing, work) && ReadWork(work, closing);
    } catch (const std::exception& error) {
      Fail(work.empty() ? std::u16string() : work.front()->Entry->Name, error.what());
    }
    lock.lock();
    if (!ok) break;
    if (closing && FQueue.empty()) break;  // everything added is read
  }
  FReadDone = true;
  lock.unlock();
  FChanged.notify_all();
}

void TSvZipVerifier::InflateLoop() {
  TInflateSide side(this);
  std::unique_lock<std::mutex> lock(FLock);
  for (;;) {
    FChanged.wait(lock, [this] { return FStopping || FFailure || !FFull.empty() || FReadDone; });
    if (FStopping || FFailure || FFull.empty()) break;
    std::unique_ptr<TBatch> batch = std::move(FFull.front());
    FFull.pop_front();
    lock.unlock();
    auto fault = side.Take(*batch);
    lock.lock();
    if (fault && !FFailure) FFailure = std::move(fault);
    FFree.push_back(std::move(batch));
    FChanged.notify_all();
  }
  // The other inflating threads may still wait for what their batches' predecessors left:
  // the carried states stay until the verifier goes.
  FFull.clear();
  lock.unlock();
  FChanged.notify_all();
}

std::unique_ptr<TSvZipVerifier::TInflateState> TSvZipVerifier::TakeCarried(uint64_t seq,
                                                                           const TEntry* entry) {
  std::unique_lock<std::mutex> lock(FLock);
  FChanged.wait(lock, [&] { return FStopping || FFailure || FCarried.count(seq - 1) != 0; });
  auto found = FCarried.find(seq - 1);
  if (found == FCarried.end()) return nullptr;
  std::unique_ptr<TInflateState> state;
  if (found->second.first.get() == entry) state = std::move(found->second.second);
  FCarried.erase(FCarried.begin(), std::next(found));
  return state;
}

void TSvZipVerifier::PutCarried(uint64_t seq, std::shared_ptr<TEntry> entry,
                                std::unique_ptr<TInflateState> state) {
  {
    std::lock_guard<std::mutex> lock(FLock);
    // A batch still waiting for what the one before it left is one of those in flight, so what
    // lies further back than they do will never be taken: an entry given up while it was
    // written, or a batch that did not go on.
    if (seq > FMaxBatches)
      FCarried.erase(FCarried.begin(), FCarried.lower_bound(seq - FMaxBatches));
    FCarried[seq] = {std::move(entry), std::move(state)};
  }
  FChanged.notify_all();
}

std::unique_ptr<TSvZipVerifier::TBatch> TSvZipVerifier::FreeBatch() {
  std::unique_lock<std::mutex> lock(FLock);
  FChanged.wait(
      lock, [this] { return FStopping || FFailure || !FFree.empty() || FBatches < FMaxBatches; });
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
    if (fault && !FFailure) FFailure = std::move(fault);
    FFree.push_back(std::move(batch));
    return !FFailure;
  }
  {
    std::lock_guard<std::mutex> lock(FLock);
    if (FStopping || FFailure) return false;
    batch->Seq = ++FHanded;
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

// Where an entry's data lies by its local header, and the keys after its encryption header.
struct THeaderFacts {
  int64_t DataAt = 0;      // after the encryption header
  int64_t DataLength = 0;  // without the encryption header
  bool Encrypted = false;
  bool Skip = false;  // a method we do not write
  TSvZipCipherKeys Keys;
};

// The local header of an entry against what the central directory holds.
template <typename TExpected, typename TRead>
std::optional<std::string> CheckLocalHeader(const TExpected& e, const std::string& password,
                                            THeaderFacts& facts, TRead&& readAt) {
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
  facts.DataAt = e.Offset + headerEnd;
  facts.DataLength = e.CompressedSize;
  if (method != kMethodStored && method != kMethodDeflated) {
    facts.Skip = true;  // not ours
    return std::nullopt;
  }
  facts.Encrypted = (flag & kFlagEncrypted) != 0;
  if (!facts.Encrypted) return std::nullopt;
  if (password.empty()) return "it is encrypted, but the archive has no password";
  if (facts.DataLength < kEncryptionHeaderSize || got < wanted)
    return "its encryption header is cut short";
  uint8_t header[kEncryptionHeaderSize];
  std::copy_n(head.data() + headerEnd, kEncryptionHeaderSize, header);
  const uint8_t check =
      descriptor ? static_cast<uint8_t>(time >> 8) : static_cast<uint8_t>(e.Crc >> 24);
  TSvZipDecryptEngine cipher;
  if (!cipher.Start(header, password, check)) return "its encryption header does not check";
  facts.Keys = cipher.Keys();
  facts.DataAt += kEncryptionHeaderSize;
  facts.DataLength -= kEncryptionHeaderSize;
  return std::nullopt;
}

}  // namespace

bool TSvZipVerifier::TakeAdded(std::deque<TExpected>& added,
                               const std::shared_ptr<TReading>& writing, TWork& work) {
  auto readAt = [this](int64_t offset, void* buffer, int64_t count) {
    return ReadAt(offset, buffer, count);
  };
  for (TExpected& e : added) {
    THeaderFacts facts;
    std::optional<std::string> fault;
    try {
      fault = CheckLocalHeader(e, FPassword, facts, readAt);
    } catch (const std::exception& error) {
      fault = error.what();
    }
    if (fault) {
      Fail(e.Name, *fault);
      return false;
    }
    std::shared_ptr<TReading> r = std::move(e.Written);
    const bool inWork = r && !work.empty() && work.back() == r;
    // What was checked while it was written counts only where it is the entry's data as the
    // headers describe it; otherwise the entry is checked from its first byte.
    if (r && (r->DataAt != facts.DataAt || r->Encrypted != facts.Encrypted || facts.Skip ||
              r->Entry->Method != e.Method || r->Fed > facts.DataLength ||
              (r->HeaderRead && r->HeaderKeys != facts.Keys))) {
      if (inWork) work.pop_back();
      r.reset();
    }
    if (r && r->Fault) {
      Fail(e.Name, *r->Fault);
      return false;
    }
    // The keys noted while it was written are those it carries.
    if (r && r->Encrypted &&
        !std::equal(r->Checkpoints.begin(),
                    r->Checkpoints.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                 r->Checkpoints.size(), e.Checkpoints.size())),
                    e.Checkpoints.begin())) {
      Fail(e.Name, "its encrypted data does not decrypt as one stream");
      return false;
    }
    if (!r) {
      r = std::make_shared<TReading>();
      r->Entry->Method = e.Method;
      r->DataAt = facts.DataAt;
      r->Encrypted = facts.Encrypted;
    }
    if (!r->HeaderRead) {
      r->HeaderRead = true;
      r->HeaderKeys = r->Keys = facts.Keys;
    }
    r->Added = true;
    r->Item = nullptr;
    r->DataLength = facts.DataLength;
    r->Entry->Name = e.Name;
    // An entry checked while it was written is never one to skip (it would have started
    // afresh above); leaving its flag alone keeps the inflating side's reads of it quiet.
    if (facts.Skip) r->Entry->Skip = true;
    r->Entry->Crc = e.Crc;
    r->Entry->UncompressedSize = e.UncompressedSize;
    if (r->Encrypted) {
      r->Checkpoints = std::move(e.Checkpoints);
      r->Checkpointed = static_cast<int64_t>(r->Checkpoints.size()) == r->DataLength / kCheckpoint;
    }
    if (!inWork || r != work.back()) work.push_back(std::move(r));
  }
  added.clear();
  if (writing && (work.empty() || work.back() != writing)) work.push_back(writing);
  return true;
}

bool TSvZipVerifier::ReadWork(TWork& work, bool closing) {
  std::vector<TSvZipDecodeRun> decode;
  std::vector<size_t> decoded;  // for each entry of `decode`, its run
  for (;;) {
    // Entries whose last run is handed on are done with.
    while (!work.empty() && work.front()->Added && work.front()->Done) work.pop_front();
    int64_t ready = 0;
    bool zeroLength = false;  // an added entry with nothing left but its end
    for (const std::shared_ptr<TReading>& r : work) {
      if (r->Added)
        ready += r->DataLength - r->Fed;
      else if (!r->Fault)
        ready += std::max<int64_t>(0, r->Available - r->Fed);
      zeroLength = zeroLength || (r->Added && r->Fed == r->DataLength);
    }
    if (ready == 0 && !zeroLength) return true;
    if (ready < kBatch && Added(work) < kBatchEntries && !closing) return true;

    std::unique_ptr<TBatch> batch = FreeBatch();
    if (!batch) return false;
    std::vector<TBatch::TRun>& runs = batch->Runs;
    uint8_t* data = batch->Data.data();

    // ---- Plan: the data of the entries in order, cut at checkpoints, up to a batch.
    int64_t used = 0;
    for (size_t i = 0; i < work.size() && used < kBatch && runs.size() < kBatchEntries; ++i) {
      TReading& r = *work[i];
      if (r.Added && r.Entry->Skip) {
        runs.push_back({r.Entry, &r, 0, 0, static_cast<size_t>(used), true});
        r.Done = true;
        continue;
      }
      if (!r.Added && r.Fault) break;  // it is checked no further until it is added
      if (!r.Added && r.Encrypted && !r.HeaderRead && r.Available > 0) {
        // The keys after the encryption header; its check byte is checked when it is added.
        uint8_t header[kEncryptionHeaderSize];
        if (ReadAt(r.DataAt - kEncryptionHeaderSize, header, sizeof header) != sizeof header) {
          r.Fault = "its encryption header is cut short";
          r.Available = 0;
          break;
        }
        TSvZipDecryptEngine cipher;
        cipher.Start(header, FPassword, 0);
        r.HeaderKeys = r.Keys = cipher.Keys();
        r.HeaderRead = true;
      }
      const bool checkpointed = r.Added ? r.Checkpointed : r.Encrypted;
      const int64_t limit = r.Added ? r.DataLength : r.Available;
      do {
        int64_t end = std::min(limit, r.Fed + (kBatch - used));
        if (checkpointed) end = std::min(end, (r.Fed / kCheckpoint + 1) * kCheckpoint);
        const bool last = r.Added && end == r.DataLength;
        if (end == r.Fed && !last) break;
        runs.push_back({r.Entry, &r, r.Fed, end - r.Fed, static_cast<size_t>(used), last});
        used += end - r.Fed;
        r.Fed = end;
        r.Done = last;
      } while (r.Fed < limit && used < kBatch);
      if (r.Fed < limit || !r.Added) break;  // it goes on in a later batch
    }

    if (runs.empty()) {  // nothing to read after all
      std::lock_guard<std::mutex> lock(FLock);
      FFree.push_back(std::move(batch));
      return true;
    }

    // ---- Read: each entry's runs lie one after the other in the file and in the buffer.
    for (size_t k = 0; k < runs.size();) {
      size_t last = k;
      while (last + 1 < runs.size() && runs[last + 1].Reading == runs[k].Reading) ++last;
      TReading& r = *runs[k].Reading;
      const int64_t count = runs[last].At + runs[last].Count - runs[k].At;
      if (count > 0 && ReadAt(r.DataAt + runs[k].At, data + runs[k].Buffer, count) != count) {
        if (r.Added) {
          Fail(r.Entry->Name, "its data is cut short");
          return false;
        }
        if (!r.Fault) r.Fault = "its data is cut short";
      }
      k = last + 1;
    }

    // ---- Decrypt: every run from the keys at its start, all runs together.
    decode.clear();
    decoded.clear();
    for (size_t k = 0; k < runs.size(); ++k) {
      const TBatch::TRun& run = runs[k];
      const TReading& r = *run.Reading;
      if (!r.Encrypted || run.Count == 0) continue;
      // A run starts either where the entry's decryption stopped, or at a checkpoint.
      const bool checkpointed = r.Added ? r.Checkpointed : true;
      TSvZipCipherKeys keys = r.Keys;
      if (checkpointed && run.At > 0 && run.At % kCheckpoint == 0)
        keys = r.Checkpoints[static_cast<size_t>(run.At / kCheckpoint) - 1];
      decode.push_back({keys, data + run.Buffer, static_cast<size_t>(run.Count)});
      decoded.push_back(k);
    }
    DecodeRuns(decode.data(), decode.size());
    for (size_t k = 0; k < decode.size(); ++k) {
      const TBatch::TRun& run = runs[decoded[k]];
      TReading& r = *run.Reading;
      const int64_t end = run.At + run.Count;
      // Where a checkpoint was noted, decrypting up to it must reach its keys: this ties the
      // runs of an entry into one chain from its encryption header.
      const size_t index = static_cast<size_t>(end / kCheckpoint);
      if (end % kCheckpoint == 0 && index > 0 && index <= r.Checkpoints.size() &&
          (r.Added ? r.Checkpointed : true) && decode[k].Keys != r.Checkpoints[index - 1]) {
        if (r.Added) {
          Fail(r.Entry->Name, "its encrypted data does not decrypt as one stream");
          return false;
        }
        if (!r.Fault) r.Fault = "its encrypted data does not decrypt as one stream";
      }
      r.Keys = decode[k].Keys;
    }

    if (!Hand(std::move(batch))) return false;
  }
}
