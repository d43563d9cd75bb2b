// Verification of a written archive before it is delivered. Every entry the save compressed is
// read back from the written bytes: its local header is compared with what the central
// directory says, its data is decrypted with the archive's password and inflated with zlib (an
// inflater independent of our encoder), and its CRC-32 and size are checked. Beyond counting
// the entries of the reopened archive, this catches an encoder, cipher or disk fault before the
// old archive is replaced.
//
// Over a file the check runs on a thread of its own that follows the writer: it reads only
// entries that the writer has finished, through positional reads that leave the writer's
// position alone, so its cost hides behind the compression of the next entries. Over any other
// stream it runs at Finish, on the caller's thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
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

  // Queues the entry of `item`, whose local header and data are completely written.
  void Add(const TSvZipItem& item);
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
  };

  void Run();
  // Checks one entry; the fault in words when it is not as expected.
  std::optional<std::string> Check(const TExpected& e);
  // Reads `count` bytes at `offset` of the archive; fewer only at its end.
  int64_t ReadAt(int64_t offset, void* buffer, int64_t count);

  THandleStream* FFile = nullptr;
  TStream* FStream = nullptr;
  std::string FShownName;
  std::string FPassword;
  std::vector<uint8_t> FIn;   // data as read, decrypted in place
  std::vector<uint8_t> FOut;  // inflated data

  std::mutex FLock;
  std::condition_variable FChanged;
  std::deque<TExpected> FQueue;
  bool FClosing = false;
  bool FIdle = true;
  std::optional<std::pair<std::u16string, std::string>> FFailure;  // entry name and fault
  std::thread FThread;
};
