// Verification of a written archive before it is delivered. Every entry the save compressed is
// read back from the written bytes: its local header is compared with what the central
// directory says, its data is decrypted with the archive's password and inflated with zlib (an
// inflater independent of our encoder), and its CRC-32 and size are checked. Beyond counting
// the entries of the reopened archive, this catches an encoder, cipher or disk fault before the
// old archive is replaced.
//
// Over a file the check runs on two threads of its own that follow the writer: one reads and
// decrypts entries that the writer has finished, through positional reads that leave the
// writer's position alone, the other inflates and counts what the first hands on, so their cost
// hides behind the compression of the next entries and, after the last one, behind each other.
// Over any other stream it runs at Finish, on the caller's thread.
//
// Decryption is the dearest step: each byte's keys depend on the byte before. The entries are
// therefore taken in batches of up to a megabyte and cut into runs that do not depend on each
// other, decrypted together: each entry's cipher starts afresh, and within an entry a run may
// start at a checkpoint whose keys the encrypting stream noted. Every such checkpoint is also
// where the run before it must end: its keys, reached by decrypting that run, must be the noted
// ones, so the runs together decrypt exactly as one pass from the password would.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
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
  // `file`: the archive being written, read with ReadAt on a thread of its own. `shownName`
  // names the archive in messages; `password` is the archive's (empty: no entry is encrypted).
  TSvZipVerifier(THandleStream& file, std::string shownName, std::string password);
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

 private:
  // What the entry must be, taken from the item when it was queued.
  struct TExpected {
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
  };
  struct TEntry;
  struct TBatch;
  class TInflateSide;

  // The reading thread: entries from the queue into batches, until closed.
  void ReadLoop();
  // The inflating thread: batches until the reading side is done.
  void InflateLoop();
  // Reads, decrypts and hands on the data of `entries`; false when one of them failed.
  bool ReadEntries(std::deque<TExpected>& entries);
  // A batch to fill: one handed back, or a new one while few are in flight; null once the check
  // failed.
  std::unique_ptr<TBatch> FreeBatch();
  // To the inflating side; false when the check failed.
  bool Hand(std::unique_ptr<TBatch> batch);
  void Fail(const std::u16string& name, std::string fault);
  bool Failed();
  // Reads `count` bytes at `offset` of the archive; fewer only at its end.
  int64_t ReadAt(int64_t offset, void* buffer, int64_t count);

  THandleStream* FFile = nullptr;
  TStream* FStream = nullptr;
  std::string FShownName;
  std::string FPassword;
  std::unique_ptr<TInflateSide> FInflate;  // zlib and the entry being inflated

  std::mutex FLock;
  std::condition_variable FChanged;  // entries queued, batches handed on or back, closing
  std::deque<TExpected> FQueue;
  int64_t FQueuedBytes = 0;                    // compressed bytes of the queued entries
  std::deque<std::unique_ptr<TBatch>> FFull;   // decrypted, for the inflating side
  std::vector<std::unique_ptr<TBatch>> FFree;  // inflated, for the reading side
  size_t FBatches = 0;                         // batches in existence
  bool FClosing = false;                       // no more entries will come
  bool FReadDone = false;                      // the reading side has handed on its last batch
  bool FStopping = false;                      // the save ends without its check
  std::optional<std::pair<std::u16string, std::string>> FFailure;  // entry name and fault
  std::thread FReader;
  std::thread FInflater;
};
