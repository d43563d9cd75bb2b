// TSvVirtualMemoryStream: a seekable read/write stream that keeps its contents in 4 KiB pages
// in memory up to a limit (8 MiB by default) and moves the least recently used pages to a
// private swap file beyond it. The ZIP writer stages whole archives and item data in it, so
// memory stays bounded whatever the size of the data.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "platform/Stream.h"

class TSvVirtualMemoryStream : public TStream {
 public:
  static constexpr int64_t kPageSize = 4096;
  static constexpr uint32_t kMaxPageLimit = 2048;
  static constexpr uint32_t kDefaultMaxMemToUse = 0x800000;

  TSvVirtualMemoryStream();
  ~TSvVirtualMemoryStream() override;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  // Any position at or above 0 is accepted, also beyond the end; a move below 0 is refused
  // (-1, position unchanged). An origin other than the three raises ESvVMSInvalidOrigin.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override { return vmsSize; }
  // Shrinking discards the data beyond the new end, so a later growth reads zeros there.
  void SetSize(int64_t newSize) override;

  uint32_t MaxMemToUse() const { return vmsMaxMemToUse; }
  // Rounds up to whole pages, at least 1 and at most 2048 pages; pages over the new limit are
  // evicted at once (least recently used first).
  void SetMaxMemToUse(uint32_t value);
  const std::u16string& SwapFileDirectory() const { return vmsSwapFileDir; }
  // The folder for the swap file; the system's temporary folder when empty or missing.
  void SetSwapFileDirectory(const std::u16string& value) { vmsSwapFileDir = value; }

  // The swap file's name for messages (the file itself never has a name on disk); empty until
  // the first dirty page is evicted.
  const std::u16string& SwapFileName() const { return vmsSwapFileName; }
  bool HasSwapFile() const { return vmsSwapStream != nullptr; }
  int PagesInMemory() const { return static_cast<int>(vmsPageList.size()); }

 private:
  struct TvmsPage;
  using TPagePtr = std::unique_ptr<TvmsPage>;
  // What the caller of GetPage does with the page, which decides what has to be loaded.
  enum class TPageUse {
    Read,      // everything is read; a sequential reader gets the next pages as well
    Write,     // bytes [from, to) are about to be overwritten, the rest must be there
    Overwrite  // all 4096 bytes are about to be overwritten: nothing needs loading
  };

  // The page holding `offset` (page-aligned), found in memory or loaded into a page record.
  TvmsPage* GetPage(int64_t offset, TPageUse use, int64_t from = 0, int64_t to = 0);
  // Loads the page at `offset` and the pages after it that are in the swap file and not in
  // memory (at most `count` in all) with one read; returns the first.
  TvmsPage* LoadRun(int64_t offset, int64_t count);
  // Reads page images from the swap file into `count` slices; the bytes read, 0 on a host error.
  int64_t ReadSwap(int64_t offset, const TIoSlice* slices, int64_t count);
  // How many pages a sequential reader missing the page at `offset` gets in one read.
  int64_t ReadAheadPages(int64_t offset) const;
  // Index in vmsPageList of the first page at or beyond `offset`.
  size_t LowerBound(int64_t offset) const;
  // A record for a page to load, when `held` records obtained before are not in the list yet:
  // a new one below the page limit, else the least recently used page, taken out of memory.
  TPagePtr ObtainRecord(size_t held = 0);
  // Takes the least recently used page out of memory, saving it first when dirty.
  TPagePtr EvictLeastRecentlyUsed();
  // Puts a loaded page into the sorted list and makes it the newest and the cached page.
  void InsertLoaded(TPagePtr page);
  void Touch(TvmsPage* page);
  void LinkNewest(TvmsPage* page);
  void Unlink(TvmsPage* page);
  uint32_t NewStamp();
  // Saves `first`, which is dirty, together with the dirty pages that follow it both in the
  // order of use and in the stream, in one write; they all stay in memory, clean.
  void SaveRun(TvmsPage* first);
  void CreateSwapFile();
  // Zeroes the bytes of the page holding `offset` from `offset` to the page's end.
  void ZeroTail(int64_t offset);

  TvmsPage* vmsCachePage = nullptr;  // checked first on every read and write
  uint32_t vmsLRU = 0;
  uint32_t vmsMaxMemToUse = 0;
  uint32_t vmsMaxPages = 1;
  std::deque<TPagePtr> vmsPageList;  // sorted by stream offset
  int64_t vmsPosition = 0;
  int64_t vmsSize = 0;
  std::u16string vmsSwapFileDir;
  std::u16string vmsSwapFileName;
  int64_t vmsSwapFileSize = 0;
  std::unique_ptr<TFileStream> vmsSwapStream;
  // Pages in order of use, least recent first: the eviction order of the smallest stamp.
  TvmsPage* FOldest = nullptr;
  TvmsPage* FNewest = nullptr;
};

// A new work stream whose swap file, should it need one, goes to `swapDirectory`.
inline std::unique_ptr<TSvVirtualMemoryStream> NewWorkStream(const std::u16string& swapDirectory) {
  auto stream = std::make_unique<TSvVirtualMemoryStream>();
  stream->SetSwapFileDirectory(swapDirectory);
  return stream;
}
