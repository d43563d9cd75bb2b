// Reading written entries back: local header, decryption, zlib's inflate, CRC-32 and size, as
// jobs on the save's pool.
#include "zip/SvZipVerify.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "archive/SvExcept.h"
#include "platform/Crc32.h"
#include "platform/Text.h"
#include "platform/ThreadPool.h"
#include "zip/SvLeBytes.h"
#include "zip/SvZipFmt.h"

namespace {

// Small entries are checked in batches of up to this many data bytes (enough runs between
// checkpoints, or small entries, to fill the SIMD lanes of the decryption) ...
constexpr int64_t kBatch = 1 << 20;
// ... and at most this many entries: what a batch holds per entry (names, keys) stays small
// when the entries are tiny. A larger entry is checked by a job of its own, in chunks of kBatch.
constexpr size_t kBatchEntries = 2048;
constexpr size_t kInflated = 128 * 1024;
constexpr int64_t kCheckpoint = kSvZipCipherCheckpointBytes;
// The local header is read with this much room for its extra fields and the encryption header
// in one read; longer ones take a second read.
constexpr int64_t kHeaderSlack = 512;

// zlib's inflate over raw Deflate streams, its state freed on every exit.
class TInflater {
 public:
  TInflater() {
    if (inflateInit2(&FZ, -MAX_WBITS) != Z_OK) throw std::bad_alloc();
  }
  ~TInflater() { inflateEnd(&FZ); }
  TInflater(const TInflater&) = delete;
  TInflater& operator=(const TInflater&) = delete;
  z_stream& Z() { return FZ; }

 private:
  z_stream FZ{};
};

// What an entry's data gave so far: its CRC-32 and size, inflated or as stored.
struct TOutcome {
  uLong Crc = crc32_z(0, Z_NULL, 0);
  int64_t Produced = 0;
  bool Ended = false;  // the Deflate stream's final block is done
};

// Feeds `count` bytes of a deflated entry (or part) to zlib, block by block, into `outcome`.
// On success the inflater stands after the last byte it took; a fault is returned as text.
std::optional<std::string> Inflate(TInflater& zlib, std::vector<uint8_t>& out, TOutcome& outcome,
                                   const uint8_t* data, int64_t count) {
  if (count == 0) return std::nullopt;
  if (outcome.Ended) return "bytes follow the end of its Deflate stream";
  z_stream& z = zlib.Z();
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(count);
  for (;;) {
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const uInt before = z.avail_in;
    // Stopping at every block boundary lets a part's end be told from the state zlib stops in.
    const int rc = inflate(&z, Z_BLOCK);
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
      return std::string("its data is no valid Deflate stream (zlib: ") +
             (z.msg ? z.msg : "error " + std::to_string(rc)) + ")";
    const size_t got = out.size() - z.avail_out;
    outcome.Crc = crc32_z(outcome.Crc, out.data(), got);
    outcome.Produced += static_cast<int64_t>(got);
    if (rc == Z_STREAM_END) {
      outcome.Ended = true;
      if (z.avail_in != 0) return "bytes follow the end of its Deflate stream";
      return std::nullopt;
    }
    // All taken and nothing more to give: zlib waits for the next bytes, unless the final
    // block has just ended, when one more call ends the stream.
    if (z.avail_in == 0 && z.avail_out != 0) {
      if ((z.data_type & 64) == 0 || (z.data_type & 128) == 0) return std::nullopt;
      continue;
    }
    if (got == 0 && z.avail_in == before)
      return z.avail_in == 0 ? std::nullopt
                             : std::optional<std::string>("zlib made no progress in its data");
  }
}

// The CRC-32 and size an entry (or part) must give.
std::optional<std::string> Compare(const TOutcome& outcome, uint32_t crc, int64_t size) {
  if (static_cast<uint32_t>(outcome.Crc) != crc) return "its data does not give its CRC-32";
  if (outcome.Produced != size) return "its data does not give its size";
  return std::nullopt;
}

// Where an entry's data lies by its local header, and the keys after its encryption header.
struct THeaderFacts {
  int64_t DataAt = 0;      // after the encryption header
  int64_t DataLength = 0;  // without the encryption header (and trailer)
  uint16_t Method = 0;     // the data's own method (0 or 8)
  bool Encrypted = false;
  bool Skip = false;  // a method we do not write
  TSvZipCipherKeys Keys;  // the traditional cipher's, after its header
  // WinZip AES: the entry's keys and salt, and where its authentication code lies.
  std::shared_ptr<const TSvZipAesWritten> Aes;
  int64_t CodeAt = 0;
};

// Decrypts AES data at `offset` of the entry's encrypted data, in place.
void AesDecrypt(const TSvZipAesWritten& aes, int64_t offset, uint8_t* data, int64_t count) {
  TSvZipAesCtr ctr(aes.Keys);
  ctr.Apply(offset, data, static_cast<size_t>(count));
}

// Decrypts runs of one entry in place, together with those of others: `runs` gather the work,
// `Chain` checks that each run ends on the keys the next one starts with.
struct TRunPlan {
  std::vector<TSvZipDecodeRun> Runs;
  // For each run, the keys it must end on (none for a run whose end keys nothing noted).
  std::vector<std::optional<TSvZipCipherKeys>> EndKeys;
  std::vector<size_t> Owner;  // which entry of the caller's a run belongs to

  // The data `data` (`count` bytes from data offset `at`) of entry `owner`, decrypted from
  // `keys`, cut at the noted checkpoints: `checkpoints[k]` holds the keys after data byte
  // (first + k + 1) * kCheckpoint; those outside what was noted are not used.
  void AddEntry(size_t owner, uint8_t* data, int64_t at, int64_t count, TSvZipCipherKeys keys,
                const std::vector<TSvZipCipherKeys>& checkpoints, size_t first,
                std::optional<TSvZipCipherKeys> endKeys) {
    const int64_t end = at + count;
    int64_t from = at;
    while (from < end) {
      int64_t to = end;
      std::optional<TSvZipCipherKeys> after = endKeys;
      const int64_t next = (from / kCheckpoint + 1) * kCheckpoint;
      if (next <= end) {
        const int64_t k = next / kCheckpoint - 1 - static_cast<int64_t>(first);
        if (k >= 0 && k < static_cast<int64_t>(checkpoints.size())) {
          to = next;
          after = checkpoints[static_cast<size_t>(k)];
        }
      }
      Runs.push_back({keys, data + (from - at), static_cast<size_t>(to - from)});
      EndKeys.push_back(after);
      Owner.push_back(owner);
      if (to < end) keys = *after;
      from = to;
    }
  }
  // Decrypts every run; the owners whose chain broke are returned.
  std::vector<size_t> Decode() {
    DecodeRuns(Runs.data(), Runs.size());
    std::vector<size_t> broken;
    for (size_t k = 0; k < Runs.size(); ++k)
      if (EndKeys[k] && Runs[k].Keys != *EndKeys[k]) broken.push_back(Owner[k]);
    return broken;
  }
  // The keys after the last run.
  TSvZipCipherKeys LastKeys() const { return Runs.empty() ? TSvZipCipherKeys{} : Runs.back().Keys; }
};

}  // namespace

// What the entry must be, taken from the item when it was added.
struct TSvZipVerifier::TExpected {
  size_t Index = 0;
  int64_t Offset = 0;
  std::string RawName;
  std::u16string Name;
  uint16_t Flag = 0;
  uint16_t Method = 0;
  uint16_t Time = 0;
  uint32_t HeaderCrc = 0;  // the CRC-32 field of the headers (0 for a WinZip AE-2 entry)
  uint32_t Crc = 0;        // the data's own
  uint16_t DataMethod = 0;
  int64_t CompressedSize = 0;
  int64_t UncompressedSize = 0;
  std::vector<TSvZipCipherKeys> Checkpoints;
  std::shared_ptr<const TSvZipAesWritten> Aes;
};

// A part of the entry being written, and what its job found.
struct TSvZipVerifier::TPartCheck {
  TSvZipWrittenPart Part;
  int64_t FileAt = 0;  // where the entry's output begins in the file
  std::optional<std::string> Fault;
};

// An entry told part by part while it was written.
struct TSvZipVerifier::TWritten {
  const TSvZipItem* Item = nullptr;
  int64_t FileAt = 0;
  std::vector<std::unique_ptr<TPartCheck>> Parts;
  std::optional<TExpected> Entry;  // once added
  // Found by the job that checks its headers (and an AES entry's code) once it is added.
  THeaderFacts Facts;
  std::optional<std::string> HeadFault;
};

namespace {

// The local header of an entry against what the central directory holds; the keys after its
// encryption header (traditional), or the AES entry's keys checked against its salt and
// verifier.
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
  const bool aes = method == kMethodWinZipAes;
  const int64_t headerEnd = static_cast<int64_t>(kLocalFileHeaderSize) + nameLength + extraLength;
  // The header with the encryption header after it, when the first read did not reach that far.
  const int64_t cipherHeader =
      aes ? static_cast<int64_t>(kSvZipAesHeaderSize) : int64_t{kEncryptionHeaderSize};
  const int64_t wanted = headerEnd + cipherHeader;
  if (got < wanted) {
    head.resize(static_cast<size_t>(wanted));
    got += readAt(e.Offset + got, head.data() + got, wanted - got);
  }
  if (got < headerEnd) return "its local header is cut short";
  const uint8_t* variable = head.data() + kLocalFileHeaderSize;
  if (std::string(variable, variable + nameLength) != e.RawName)
    return "its local header holds another name";
  int64_t compressed = compressed32, uncompressed = uncompressed32;
  TSvExtraField extraField;
  if (extraLength > 0) {
    TMemoryStream bytes;
    bytes.WriteBuffer(variable + nameLength, extraLength);
    bytes.SetPosition(0);
    extraField.LoadFromStream(bytes, extraLength);
  }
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
  if (!descriptor && (crc != e.HeaderCrc || compressed != e.CompressedSize ||
                      uncompressed != e.UncompressedSize))
    return "its local header gives another CRC-32 or size";
  facts.DataAt = e.Offset + headerEnd;
  facts.DataLength = e.CompressedSize;
  facts.Method = method;
  if (aes) {
    TSvZipAesField field;
    if (!ReadWinZipAesField(extraField, field) || field.Strength != kWinZipAesStrength256)
      return "its local header lacks its AES sub-field";
    if (field.Method != e.DataMethod) return "its local header gives another method";
    facts.Method = field.Method;
  }
  if (facts.Method != kMethodStored && facts.Method != kMethodDeflated) {
    facts.Skip = true;  // not ours
    return std::nullopt;
  }
  facts.Encrypted = (flag & kFlagEncrypted) != 0;
  if (!facts.Encrypted) return aes ? std::optional<std::string>("its AES entry is not encrypted")
                                   : std::nullopt;
  if (password.empty() && !e.Aes) return "it is encrypted, but the archive has no password";
  const int64_t overhead = aes ? kSvZipAesOverhead : int64_t{kEncryptionHeaderSize};
  if (facts.DataLength < overhead || got < wanted) return "its encryption header is cut short";
  const uint8_t* cipher = head.data() + headerEnd;
  facts.DataAt += cipherHeader;
  facts.DataLength -= overhead;
  if (aes) {
    auto keys = e.Aes;
    if (!keys) {
      // Not compressed by this save: the keys come from the password, as a reader's do.
      const TSvZipAesDecryptor derived(password, cipher);
      TSvZipAesWritten written{derived.Keys(), {}};
      std::copy_n(cipher, kSvZipAesSaltSize, written.Salt.begin());
      keys = std::make_shared<const TSvZipAesWritten>(std::move(written));
    }
    const auto verifier = keys->Keys.Verifier();
    if (!std::equal(keys->Salt.begin(), keys->Salt.end(), cipher) ||
        !std::equal(verifier.begin(), verifier.end(), cipher + kSvZipAesSaltSize))
      return "its salt or password verifier is not the one it was encrypted with";
    facts.Aes = std::move(keys);
    facts.CodeAt = facts.DataAt + facts.DataLength;
    return std::nullopt;
  }
  uint8_t header[kEncryptionHeaderSize];
  std::copy_n(cipher, kEncryptionHeaderSize, header);
  const uint8_t check =
      descriptor ? static_cast<uint8_t>(time >> 8) : static_cast<uint8_t>(e.Crc >> 24);
  TSvZipDecryptEngine decrypt;
  if (!decrypt.Start(header, password, check)) return "its encryption header does not check";
  facts.Keys = decrypt.Keys();
  return std::nullopt;
}

// Whether an AES entry's authentication code is the one over its encrypted data, read in
// chunks from the file (before anything is decrypted in place).
template <typename TRead>
std::optional<std::string> CheckAesCode(const THeaderFacts& facts, TRead&& readAt,
                                        const uint8_t* held = nullptr) {
  TSvZipAesAuthenticator code(facts.Aes->Keys);
  if (held) {
    code.Update(held, static_cast<size_t>(facts.DataLength));
  } else {
    std::vector<uint8_t> chunk(static_cast<size_t>(std::min<int64_t>(kBatch, facts.DataLength)));
    for (int64_t at = 0; at < facts.DataLength;) {
      const int64_t n = std::min<int64_t>(kBatch, facts.DataLength - at);
      if (readAt(facts.DataAt + at, chunk.data(), n) != n) return "its data is cut short";
      code.Update(chunk.data(), static_cast<size_t>(n));
      at += n;
    }
  }
  uint8_t stored[kWinZipAesCodeSize];
  if (readAt(facts.CodeAt, stored, kWinZipAesCodeSize) != kWinZipAesCodeSize)
    return "its authentication code is cut short";
  if (!code.Matches(stored)) return "its authentication code does not match its data";
  return std::nullopt;
}

// Whether the entry's checkpoints cover all of its data, so that its runs may start at them.
template <typename TExpected>
bool Checkpointed(const TExpected& e, const THeaderFacts& facts) {
  return static_cast<int64_t>(e.Checkpoints.size()) == facts.DataLength / kCheckpoint;
}

}  // namespace

// ---- Set-up and hand-over ---------------------------------------------------------------------

TSvZipVerifier::TSvZipVerifier(THandleStream& file, std::string shownName, TSvSecret password,
                               TSvThreadPool* pool)
    : FFile(&file),
      FPool(pool),
      FShownName(std::move(shownName)),
      FPassword(std::move(password)) {
  if (FPool) FJobs = std::make_unique<TSvJobGroup>(*FPool);
}

TSvZipVerifier::TSvZipVerifier(TStream& stream, std::string shownName, TSvSecret password)
    : FStream(&stream), FShownName(std::move(shownName)), FPassword(std::move(password)) {}

TSvZipVerifier::~TSvZipVerifier() {
  // The jobs still running give up early; the group waits for them.
  FAnyFailure = true;
  FJobs.reset();
}

void TSvZipVerifier::Submit(std::function<void()> job) {
  if (FJobs)
    FJobs->Add(std::move(job));
  else
    FDeferred.push_back(std::move(job));
}

void TSvZipVerifier::Add(TSvZipItem& item) {
  TExpected e;
  e.Index = FAdded++;
  e.Offset = item.RelativeOffset();
  e.RawName = item.RawFileName();
  e.Name = item.FileName();
  e.Flag = item.GeneralPurposeBitFlag();
  e.Method = item.CompressionMethod();
  e.Time = item.LastModFileTime();
  e.HeaderCrc = item.CRC32();
  e.Crc = item.DataCrc32();
  e.DataMethod = item.DataCompressionMethod();
  e.CompressedSize = item.CompressedSize();
  e.UncompressedSize = item.UncompressedSize();
  e.Checkpoints = item.TakeCipherCheckpoints();
  e.Aes = item.AesKeys();
  if (Failed()) return;  // the archive is lost already; nothing more to learn

  // Told part by part as it was written: its parts are being checked; its headers (and an AES
  // entry's code, over all of its data) by a job of their own; the rest once all are done.
  std::unique_ptr<TWritten> written = std::move(FWriting);
  if (written && written->Item == &item && e.DataMethod == kMethodDeflated &&
      !written->Parts.empty()) {
    written->Entry = std::move(e);
    TWritten* raw = written.get();
    FAssembled.push_back(std::move(written));
    Submit([this, raw] { CheckHead(*raw); });
    return;
  }
  if (written) FAbandoned.push_back(std::move(written));
  if (e.CompressedSize > kBatch) {
    Submit([this, whole = std::make_shared<TExpected>(std::move(e))] { CheckWhole(*whole); });
    return;
  }
  if (FBatchBytes + e.CompressedSize > kBatch) SubmitBatch();
  FBatchBytes += e.CompressedSize;
  FBatch.push_back(std::move(e));
  if (FBatch.size() >= kBatchEntries) SubmitBatch();
}

void TSvZipVerifier::SubmitBatch() {
  if (FBatch.empty()) return;
  Submit([this, batch = std::make_shared<std::vector<TExpected>>(std::move(FBatch))] {
    CheckBatch(*batch);
  });
  FBatch.clear();
  FBatchBytes = 0;
}

void TSvZipVerifier::BeginWritten(const TSvZipItem& item, int64_t fileAt) {
  DiscardWritten();
  if (!FJobs || Failed()) return;
  FWriting = std::make_unique<TWritten>();
  FWriting->Item = &item;
  FWriting->FileAt = fileAt;
}

void TSvZipVerifier::PartWritten(TSvZipWrittenPart part) {
  if (!FWriting || Failed()) return;
  auto check = std::make_unique<TPartCheck>();
  check->Part = std::move(part);
  check->FileAt = FWriting->FileAt;
  TPartCheck* raw = check.get();
  FWriting->Parts.push_back(std::move(check));
  Submit([this, raw] { CheckPart(*raw); });
}

void TSvZipVerifier::DiscardWritten() {
  // Its parts' jobs may still run on data that is being written over: what they find is
  // dropped with the record, which lives until the jobs are done.
  if (FWriting) FAbandoned.push_back(std::move(FWriting));
}

void TSvZipVerifier::Finish() {
  SubmitBatch();
  const int64_t position = FStream ? FStream->Position() : 0;
  if (FJobs) {
    FJobs->Wait();
  } else {
    for (std::function<void()>& job : FDeferred) job();
    FDeferred.clear();
  }
  if (FStream) FStream->SetPosition(position);
  for (const std::unique_ptr<TWritten>& written : FAssembled) CheckAssembled(*written);
  FAssembled.clear();
  if (FFailure) throw ESvZipVerifyFailed(FShownName, U16ToUtf8(FFailure->Name), FFailure->Fault);
}

void TSvZipVerifier::Fail(size_t index, const std::u16string& name, std::string fault) {
  std::lock_guard<std::mutex> lock(FLock);
  FAnyFailure = true;
  if (!FFailure || index < FFailure->Index) FFailure = TFailure{index, name, std::move(fault)};
}

int64_t TSvZipVerifier::ReadAt(int64_t offset, void* buffer, int64_t count) {
  if (FFile) return FFile->ReadAt(offset, buffer, count);
  FStream->SetPosition(offset);
  return static_cast<int64_t>(ReadUpTo(*FStream, buffer, static_cast<size_t>(count)));
}

// ---- The checks -------------------------------------------------------------------------------

void TSvZipVerifier::CheckBatch(std::vector<TExpected>& entries) {
  if (Failed() || entries.empty()) return;
  // The entries lie one after the other: their headers and data are read in one go (a header
  // with more extra fields than the slack is read apart).
  const TExpected& last = entries.back();
  const int64_t spanStart = entries.front().Offset;
  const int64_t spanEnd = last.Offset + static_cast<int64_t>(kLocalFileHeaderSize +
                                                             last.RawName.size()) +
                          kHeaderSlack + last.CompressedSize;
  std::vector<uint8_t> span;
  int64_t spanGot = 0;
  if (spanEnd > spanStart && spanEnd - spanStart <= 2 * kBatch + (int64_t{1} << 20)) {
    span.resize(static_cast<size_t>(spanEnd - spanStart));
    try {
      spanGot = ReadAt(spanStart, span.data(), spanEnd - spanStart);
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception& error) {
      Fail(entries.front().Index, entries.front().Name, error.what());
      return;
    }
  }
  const auto readAt = [&](int64_t offset, void* buffer, int64_t count) -> int64_t {
    if (offset >= spanStart && offset + count <= spanStart + spanGot) {
      std::memcpy(buffer, span.data() + (offset - spanStart), static_cast<size_t>(count));
      return count;
    }
    return ReadAt(offset, buffer, count);
  };

  struct TCase {
    TExpected* E;
    THeaderFacts Facts;
    std::vector<uint8_t> Own;  // its data, where the span did not hold it
    uint8_t* Data = nullptr;
  };
  std::vector<TCase> cases;
  cases.reserve(entries.size());
  TRunPlan plan;
  for (TExpected& e : entries) {
    TCase c{&e, {}, {}, nullptr};
    std::optional<std::string> fault;
    try {
      fault = CheckLocalHeader(e, FPassword.Bytes(), c.Facts, readAt);
      if (!fault && !c.Facts.Skip) {
        const int64_t at = c.Facts.DataAt, n = c.Facts.DataLength;
        if (at >= spanStart && at + n <= spanStart + spanGot) {
          c.Data = span.data() + (at - spanStart);
        } else {
          c.Own.resize(static_cast<size_t>(n));
          if (ReadAt(at, c.Own.data(), n) != n) fault = "its data is cut short";
          c.Data = c.Own.data();
        }
      }
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception& error) {
      fault = error.what();
    }
    if (fault) {
      Fail(e.Index, e.Name, *fault);
      return;
    }
    cases.push_back(std::move(c));
  }
  // Decrypting changes the span in place; entries do not share bytes. An AES entry's code is
  // over its encrypted data: checked first.
  for (TCase& c : cases) {
    if (c.Facts.Skip || !c.Facts.Aes) continue;
    std::optional<std::string> fault = CheckAesCode(c.Facts, readAt, c.Data);
    if (fault) {
      Fail(c.E->Index, c.E->Name, *fault);
      return;
    }
    AesDecrypt(*c.Facts.Aes, 0, c.Data, c.Facts.DataLength);
  }
  for (size_t k = 0; k < cases.size(); ++k) {
    TCase& c = cases[k];
    if (c.Facts.Skip || !c.Facts.Encrypted || c.Facts.Aes || c.Facts.DataLength == 0) continue;
    static const std::vector<TSvZipCipherKeys> kNone;
    const bool cut = Checkpointed(*c.E, c.Facts);
    plan.AddEntry(k, c.Data, 0, c.Facts.DataLength, c.Facts.Keys, cut ? c.E->Checkpoints : kNone,
                  0, std::nullopt);
  }
  for (size_t k : plan.Decode()) {
    Fail(cases[k].E->Index, cases[k].E->Name, "its encrypted data does not decrypt as one stream");
    return;
  }
  std::optional<TInflater> zlib;
  std::vector<uint8_t> out;
  for (TCase& c : cases) {
    if (c.Facts.Skip) continue;
    TOutcome outcome;
    std::optional<std::string> fault;
    if (c.Facts.Method == kMethodStored) {
      outcome.Crc = crc32_z(outcome.Crc, c.Data, static_cast<size_t>(c.Facts.DataLength));
      outcome.Produced = c.Facts.DataLength;
    } else {
      if (!zlib) {
        zlib.emplace();
        out.resize(kInflated);
      } else if (inflateReset(&zlib->Z()) != Z_OK) {
        throw std::bad_alloc();
      }
      fault = Inflate(*zlib, out, outcome, c.Data, c.Facts.DataLength);
      if (!fault && !outcome.Ended) fault = "its Deflate stream ends early";
    }
    if (!fault) fault = Compare(outcome, c.E->Crc, c.E->UncompressedSize);
    if (fault) {
      Fail(c.E->Index, c.E->Name, *fault);
      return;
    }
  }
}

void TSvZipVerifier::CheckWhole(TExpected& e) {
  if (Failed()) return;
  const auto readAt = [this](int64_t offset, void* buffer, int64_t count) {
    return ReadAt(offset, buffer, count);
  };
  THeaderFacts facts;
  std::optional<std::string> fault;
  try {
    fault = CheckLocalHeader(e, FPassword.Bytes(), facts, readAt);
    if (!fault && facts.Aes) fault = CheckAesCode(facts, readAt);
    if (!fault && !facts.Skip) {
      std::vector<uint8_t> chunk(static_cast<size_t>(std::min(kBatch, facts.DataLength)));
      std::optional<TInflater> zlib;
      std::vector<uint8_t> out;
      if (facts.Method == kMethodDeflated) {
        zlib.emplace();
        out.resize(kInflated);
      }
      static const std::vector<TSvZipCipherKeys> kNone;
      const bool cut = Checkpointed(e, facts);
      TSvZipCipherKeys keys = facts.Keys;
      TOutcome outcome;
      for (int64_t at = 0; at < facts.DataLength && !fault;) {
        if (Failed()) return;  // another entry failed: the save is lost, nothing more to learn
        const int64_t n = std::min<int64_t>(kBatch, facts.DataLength - at);
        if (ReadAt(facts.DataAt + at, chunk.data(), n) != n) {
          fault = "its data is cut short";
          break;
        }
        if (facts.Aes) {
          AesDecrypt(*facts.Aes, at, chunk.data(), n);
        } else if (facts.Encrypted) {
          TRunPlan plan;
          plan.AddEntry(0, chunk.data(), at, n, keys, cut ? e.Checkpoints : kNone, 0, std::nullopt);
          if (!plan.Decode().empty()) {
            fault = "its encrypted data does not decrypt as one stream";
            break;
          }
          keys = plan.LastKeys();
        }
        if (zlib) {
          fault = Inflate(*zlib, out, outcome, chunk.data(), n);
        } else {
          outcome.Crc = crc32_z(outcome.Crc, chunk.data(), static_cast<size_t>(n));
          outcome.Produced += n;
        }
        at += n;
      }
      if (!fault && zlib && !outcome.Ended) fault = "its Deflate stream ends early";
      if (!fault) fault = Compare(outcome, e.Crc, e.UncompressedSize);
    }
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& error) {
    fault = error.what();
  }
  if (fault) Fail(e.Index, e.Name, *fault);
}

void TSvZipVerifier::CheckPart(TPartCheck& check) {
  if (Failed()) return;
  const TSvZipWrittenPart& part = check.Part;
  try {
    const int64_t length = part.End - part.Start;
    std::vector<uint8_t> data(static_cast<size_t>(std::max<int64_t>(length, 0)));
    if (length < 0 || ReadAt(check.FileAt + part.Start, data.data(), length) != length) {
      check.Fault = "its data is cut short";
      return;
    }
    if (part.AesKeys && length > 0) {
      AesDecrypt(*part.AesKeys, part.Start - static_cast<int64_t>(kSvZipAesHeaderSize),
                 data.data(), length);
    } else if (part.Encrypted && length > 0) {
      TRunPlan plan;
      plan.AddEntry(0, data.data(), part.Start - kEncryptionHeaderSize, length, part.StartKeys,
                    part.Checkpoints, part.FirstCheckpoint, part.EndKeys);
      if (!plan.Decode().empty()) {
        check.Fault = "its encrypted data does not decrypt as one stream";
        return;
      }
    }
    TInflater zlib;
    if (!part.Dictionary.empty() &&
        inflateSetDictionary(&zlib.Z(), part.Dictionary.data(),
                             static_cast<uInt>(part.Dictionary.size())) != Z_OK) {
      check.Fault = "zlib could not take the part's dictionary";
      return;
    }
    std::vector<uint8_t> out(kInflated);
    TOutcome outcome;
    std::optional<std::string> fault = Inflate(zlib, out, outcome, data.data(), length);
    if (!fault) {
      if (part.Last && !outcome.Ended) {
        fault = "its Deflate stream ends early";
      } else if (!part.Last) {
        // The next part starts a block on a byte boundary: this one must end just there.
        const int type = zlib.Z().data_type;
        if (outcome.Ended || (type & 128) == 0 || (type & 7) != 0)
          fault = "a part of its Deflate stream does not end on a block boundary";
      }
    }
    if (!fault) fault = Compare(outcome, part.Crc, part.InputSize);
    check.Fault = std::move(fault);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& error) {
    check.Fault = error.what();
  }
}

void TSvZipVerifier::CheckHead(TWritten& written) {
  if (Failed()) return;
  const auto readAt = [this](int64_t offset, void* buffer, int64_t count) {
    return ReadAt(offset, buffer, count);
  };
  try {
    written.HeadFault = CheckLocalHeader(*written.Entry, FPassword.Bytes(), written.Facts, readAt);
    if (!written.HeadFault && written.Facts.Skip)
      written.HeadFault = "its method is not the one it was written with";
    if (!written.HeadFault && written.Facts.Aes)
      written.HeadFault = CheckAesCode(written.Facts, readAt);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& error) {
    written.HeadFault = error.what();
  }
}

void TSvZipVerifier::CheckAssembled(TWritten& written) {
  const TExpected& e = *written.Entry;
  const THeaderFacts& facts = written.Facts;
  std::optional<std::string> fault = written.HeadFault;
  // The parts, one after the other, cover the entry's data exactly, as one stream and (for the
  // traditional cipher) one chain of keys from its encryption header, and give the item's
  // bytes.
  int64_t at = facts.DataAt;
  uint32_t crc = 0;
  int64_t size = 0;
  std::optional<TSvZipCipherKeys> keys;
  if (facts.Encrypted && !facts.Aes) keys = facts.Keys;
  for (size_t k = 0; k < written.Parts.size() && !fault; ++k) {
    const TPartCheck& check = *written.Parts[k];
    const TSvZipWrittenPart& part = check.Part;
    if (check.Fault) {
      fault = check.Fault;
      break;
    }
    if (check.FileAt + part.Start != at || part.Encrypted != facts.Encrypted ||
        (part.AesKeys != nullptr) != (facts.Aes != nullptr) ||
        part.Last != (k + 1 == written.Parts.size()) || (keys && part.StartKeys != *keys)) {
      fault = "its parts do not join into one stream";
      break;
    }
    at = check.FileAt + part.End;
    if (keys) keys = part.EndKeys;
    crc = k == 0 ? part.Crc : Crc32Combine(crc, part.Crc, static_cast<uint64_t>(part.InputSize));
    size += part.InputSize;
  }
  if (!fault && at != facts.DataAt + facts.DataLength) fault = "its parts do not cover its data";
  if (!fault && (crc != e.Crc || size != e.UncompressedSize))
    fault = "its data does not give its CRC-32";
  if (fault) Fail(e.Index, e.Name, *fault);
}
