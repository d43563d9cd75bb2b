// Verification of a written archive before it is delivered. Every entry the save compressed is
// read back from the written bytes: its local header is compared with what the central
// directory says, its data is decrypted with the archive's password and inflated with zlib (an
// inflater independent of our encoder), and its CRC-32 and size are checked. Beyond counting
// the entries of the reopened archive, this catches an encoder, cipher or disk fault before the
// old archive is replaced.
//
// Over a file the check runs on threads of its own that follow the writer: one reads and
// decrypts what the writer has written, through positional reads that leave the writer's
// position alone; one or more others inflate and count what the first hands on, a batch each
// (an entry that goes on from one batch into the next takes its zlib state along). Their cost hides
// behind the compression of the next entries, and a large entry is checked while it is being
// written: as its bytes reach the file, up to the last checkpoint of its cipher, and finished
// when the entry is added, so that no long check is left for the end. Whatever is found in an
// entry still being written counts only once the entry is added as it was written; data cut
// back or written again is forgotten. Over any other stream the check runs at Finish, on the
// caller's thread.
//
// Decryption is the dearest step: each byte's keys depend on the byte before. The entries are
// therefore taken in batches of up to 2 MiB and cut into runs that do not depend on each
// other, decrypted together: each entry's cipher starts afresh, and within an entry a run may
// start at a checkpoint whose keys the encrypting stream noted. Every such checkpoint is also
// where the run before it must end: its keys, reached by decrypting that run, must be the noted
// ones, so the runs together decrypt exactly as one pass from the password would.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Stream.h"
#include "zip/SvZipItem.h"

class TSvZipVerifier {
 public:
  // `file`: the archive being written, read with ReadAt on threads of its own: one reads and
  // decrypts, `inflaters` (at least one) inflate; fewer inflate when the system refuses threads,
  // and without a thread for either side the entries are checked at Finish, as over a stream.
  // `shownName` names the archive in messages; `password` is the archive's (empty: no entry is
  // encrypted).
  TSvZipVerifier(THandleStream& file, std::string shownName, std::string password,
                 unsigned inflaters = 1);
  // `stream`: any seekable stream; the entries are checked at Finish, and the stream's
  // position is restored afterwards.
  TSvZipVerifier(TStream& stream, std::string shownName, std::string password);
  ~TSvZipVerifier();
  TSvZipVerifier(const TSvZipVerifier&) = delete;
  TSvZipVerifier& operator=(const TSvZipVerifier&) = delete;

  // Queues the entry of `item`, whose local header and data are completely written; takes the
  // item's cipher checkpoints.
  void Add(TSvZipItem& item);
  // Waits until every queued entry is checked; raises ESvZipVerifyFailed for the first one that
  // failed.
  void Finish();

  // ---- The entry being written, checked while its data reaches the file (over a file only;
  // called on the writer's thread).
  // The data of `item` (with its encryption header) is written from `fileAt` on, with `method`,
  // encrypted or not; whatever was written of an earlier one is forgotten.
  void BeginWritten(const TSvZipItem& item, int64_t fileAt, uint16_t method, bool encrypted);
  // `bytes` of its data (with the encryption header) are in the file.
  void Written(int64_t bytes);
  // The cipher's keys after `dataBytes` bytes of its data (the encryption header not counted),
  // all of which are in the file.
  void Checkpoint(int64_t dataBytes, const TSvZipCipherKeys& keys);
  // What was written of it is void (cut back, moved, written again): it is checked only as a
  // whole, when it is added.
  void DiscardWritten();

 private:
  struct TReading;
  // What the entry must be, taken from the item when it was queued.
  struct TExpected {
    const TSvZipItem* Item;
    int64_t Offset;
    std::string RawName;
    std::u16string Name;
    uint16_t Flag;
    uint16_t Method;
    uint16_t Time;
    uint32_t Crc;
    int64_t CompressedSize;
    int64_t UncompressedSize;
    std::vector<TSvZipCipherKeys> Checkpoints;
    std::shared_ptr<TReading> Written;  // its data as checked while it was written, if so
  };
  struct TEntry;
  struct TBatch;
  struct TInflateState;
  class TInflateSide;
  using TWork = std::deque<std::shared_ptr<TReading>>;

  // The reading thread: entries into batches, until closed.
  void ReadLoop();
  // An inflating thread: batches until the reading side is done.
  void InflateLoop();
  // The state of `entry` as the batch handed on before batch `seq` left it, once that batch is
  // inflated; null when it left another entry's, or the check ended.
  std::unique_ptr<TInflateState> TakeCarried(uint64_t seq, const TEntry* entry);
  // What batch `seq` leaves: the entry that goes on in the next batch (null: none) and its state.
  void PutCarried(uint64_t seq, std::shared_ptr<TEntry> entry,
                  std::unique_ptr<TInflateState> state);
  // Data bytes that could go into batches now (under the lock).
  int64_t Ready(const TWork& work) const;
  // How many entries of `work` are added (their size known).
  static size_t Added(const TWork& work);
  // Checks the headers of added entries and puts them into the work, after what is there; the
  // entry being written goes last. False when one of them failed.
  bool TakeAdded(std::deque<TExpected>& added, const std::shared_ptr<TReading>& writing,
                 TWork& work);
  // Reads, decrypts and hands on batches while a whole one is ready (everything when
  // `closing`); false when an entry failed.
  bool ReadWork(TWork& work, bool closing);
  // A batch to fill: one handed back, or a new one while few are in flight; null once the check
  // failed.
  std::unique_ptr<TBatch> FreeBatch();
  // To the inflating side; false when the check failed.
  bool Hand(std::unique_ptr<TBatch> batch);
  void Fail(const std::u16string& name, std::string fault);
  // Reads `count` bytes at `offset` of the archive; fewer only at its end.
  int64_t ReadAt(int64_t offset, void* buffer, int64_t count);

  THandleStream* FFile = nullptr;
  TStream* FStream = nullptr;
  std::string FShownName;
  std::string FPassword;
  std::unique_ptr<TInflateSide> FInflate;  // inflates at Finish when there are no threads

  std::mutex FLock;
  std::condition_variable FChanged;  // entries queued or written, batches handed on or back
  std::deque<TExpected> FQueue;
  int64_t FQueuedBytes = 0;                    // compressed bytes of the queued entries
  std::shared_ptr<TReading> FWriting;          // the entry being written, while it may be checked
  std::deque<std::unique_ptr<TBatch>> FFull;   // decrypted, for the inflating side
  std::vector<std::unique_ptr<TBatch>> FFree;  // inflated, for the reading side
  size_t FBatches = 0;                         // batches in existence
  size_t FMaxBatches = 2;                      // one being filled, one for each inflater
  uint64_t FHanded = 0;                        // batches handed on so far
  // What each inflated batch left for the next: the entry that goes on, and its state.
  std::map<uint64_t, std::pair<std::shared_ptr<TEntry>, std::unique_ptr<TInflateState>>> FCarried;
  bool FClosing = false;   // no more entries will come
  bool FReadDone = false;  // the reading side has handed on its last batch
  bool FStopping = false;  // the save ends without its check
  std::optional<std::pair<std::u16string, std::string>> FFailure;  // entry name and fault
  std::thread FReader;
  std::vector<std::thread> FInflaters;
};
