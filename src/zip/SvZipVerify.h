// Verification of a written archive before it is delivered. Every entry the save compressed is
// read back from the written bytes: its local header is compared with what the central
// directory says, its data is decrypted with the archive's password and inflated with zlib (an
// inflater independent of our encoder), and its CRC-32 and size are checked. Beyond counting
// the entries of the reopened archive, this catches an encoder, cipher or disk fault before the
// old archive is replaced.
//
// Over a file the check runs as jobs on the save's pool, beside the compression of the entries
// that follow, reading what the writer has written through positional reads that leave the
// writer's position alone. Small entries are checked in batches: their data is decrypted
// together, in runs that do not depend on each other (each entry's cipher starts afresh, and
// within an entry a run may start at a checkpoint whose keys the encrypting stream noted), and
// then inflated one by one. An entry the encoder wrote in parts on several threads is checked
// part by part while it is written, each part a job of its own: zlib inflates a part by itself
// from the source's window before it as its dictionary, and the part must give back exactly the
// bytes it was made from (its CRC-32 and size) and end at a block boundary, so that the parts
// joined are one stream that inflates to the item; its cipher's keys at the part's end must be
// those at the next part's start. So one large entry is not bound to one zlib stream's speed.
// What was found in data that was then cut back, moved or written again counts for nothing:
// such an entry is checked as a whole when it is added. Any other large entry is checked as a
// whole by one job.
//
// Over any other stream, and without a pool, the check runs at Finish, on the caller's thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Secret.h"
#include "platform/Stream.h"
#include "zip/SvDfCryS.h"
#include "zip/SvZipAes.h"
#include "zip/SvZipItem.h"

class TSvThreadPool;
class TSvJobGroup;

// A part of an item's data that can be checked by itself: a piece of the parallel encoder, told
// once its bytes are written. Offsets count from the item's first byte of output (the encryption
// header, when there is one); `Start` is where the part's compressed bytes begin.
struct TSvZipWrittenPart {
  int64_t Start = 0;
  int64_t End = 0;
  int64_t InputSize = 0;  // the item bytes it was made from, and their CRC-32
  uint32_t Crc = 0;
  bool Last = false;                // ends the item's Deflate stream
  std::vector<uint8_t> Dictionary;  // the item bytes just before it (at most 32 KiB)
  // With the traditional cipher: the keys at the part's first and after its last byte, and
  // those noted at every checkpoint inside it (after data byte `(FirstCheckpoint + k + 1) *
  // kSvZipCipherCheckpointBytes`, the encryption header not counted).
  bool Encrypted = false;
  TSvZipCipherKeys StartKeys;
  TSvZipCipherKeys EndKeys;
  size_t FirstCheckpoint = 0;
  std::vector<TSvZipCipherKeys> Checkpoints;
  // With WinZip AES: the entry's keys (counter mode decrypts a part from its offset alone).
  std::shared_ptr<const TSvZipAesWritten> AesKeys;
};

// An item's output that wants to know of the parts of its data as they are written.
class ISvZipPartSink {
 public:
  virtual void PartWritten(TSvZipWrittenPart part) = 0;

 protected:
  ~ISvZipPartSink() = default;
};

class TSvZipVerifier {
 public:
  // `file`: the archive being written, read with ReadAt by jobs on `pool` (null: everything is
  // checked at Finish on the caller's thread). `shownName` names the archive in messages;
  // `password` is the archive's (empty: no entry is encrypted).
  TSvZipVerifier(THandleStream& file, std::string shownName, TSvSecret password,
                 TSvThreadPool* pool);
  // `stream`: any seekable stream; the entries are checked at Finish, and the stream's
  // position is restored afterwards.
  TSvZipVerifier(TStream& stream, std::string shownName, TSvSecret password);
  // Waits for the check's jobs still running.
  ~TSvZipVerifier();
  TSvZipVerifier(const TSvZipVerifier&) = delete;
  TSvZipVerifier& operator=(const TSvZipVerifier&) = delete;

  // Queues the entry of `item`, whose local header and data are completely written; takes the
  // item's cipher checkpoints.
  void Add(TSvZipItem& item);
  // Waits until every queued entry is checked; raises ESvZipVerifyFailed for the first one (in
  // archive order) that failed.
  void Finish();

  // ---- The entry being written, checked part by part (over a file with a pool; the writer's
  // thread). Its output begins at `fileAt`; whatever was told of an earlier one is forgotten.
  void BeginWritten(const TSvZipItem& item, int64_t fileAt);
  // A part of it is in the file.
  void PartWritten(TSvZipWrittenPart part);
  // What was written of it is void (cut back, moved, written again): it is checked only as a
  // whole, when it is added.
  void DiscardWritten();

 private:
  struct TExpected;
  struct TPartCheck;
  struct TWritten;
  struct TFailure {
    size_t Index;
    std::u16string Name;
    std::string Fault;
  };

  // Runs `job` on the pool, or keeps it for Finish.
  void Submit(std::function<void()> job);
  // Hands the batch gathered so far to a job.
  void SubmitBatch();
  void CheckBatch(std::vector<TExpected>& entries);
  void CheckWhole(TExpected& entry);
  void CheckPart(TPartCheck& part);
  // The headers of an entry checked in parts (and an AES entry's code), as a job; then, once
  // every job is done, its parts against them.
  void CheckHead(TWritten& written);
  void CheckAssembled(TWritten& written);
  void Fail(size_t index, const std::u16string& name, std::string fault);
  bool Failed() const { return FAnyFailure.load(std::memory_order_relaxed); }
  // Reads up to `count` bytes at `offset` of the archive; fewer only at its end.
  int64_t ReadAt(int64_t offset, void* buffer, int64_t count);

  THandleStream* FFile = nullptr;
  TStream* FStream = nullptr;
  TSvThreadPool* FPool = nullptr;
  std::string FShownName;
  TSvSecret FPassword;
  std::unique_ptr<TSvJobGroup> FJobs;           // the check's jobs on the pool
  std::vector<std::function<void()>> FDeferred;  // without a pool: run at Finish
  std::vector<TExpected> FBatch;                 // entries gathered for the next batch job
  int64_t FBatchBytes = 0;
  size_t FAdded = 0;  // entries added so far: the index of the next
  std::unique_ptr<TWritten> FWriting;                // the entry being written in parts
  std::vector<std::unique_ptr<TWritten>> FAssembled;  // entries added with their parts
  // Entries told in parts that were then given up: kept until their parts' jobs are done.
  std::vector<std::unique_ptr<TWritten>> FAbandoned;
  std::atomic<bool> FAnyFailure{false};
  std::mutex FLock;
  std::optional<TFailure> FFailure;  // the first in archive order
};
